// Lap edits by hand (delete, restore, reject), run comments, and the run-wide passes these
// and a journal replay share.
#include "vexorun.h"

#include "lapvaneclock.h"
#include "timingpluginlink.h"

#include <QJsonDocument>

#include <algorithm>
#include <limits>

namespace {
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Journal key with the moment a comment was added: a replay gives the comment that time,
// not the time of the replay.
const QString kAddedAt = QStringLiteral("commentAddedAtMs");
} // namespace

void VexoRun::beginEdit()
{
    stintsChangedAll();
    deletedLaps.clear();
    clearLapMarks();
    firstChangedLap = laps.size();
}

void VexoRun::publishEdit(bool forceGaps, bool withIntervals)
{
    // Gaps are kept from the last passing otherwise: an edited competitor (and those behind
    // it) would show a gap from before the edit.
    Q_UNUSED(forceGaps);
    calculateResults(true, QList<int>(), true, QJsonArray());
    lapsJson(1, true);
    if (withIntervals && intervalsChanged)
        intervalsReport(true, false);
}

void VexoRun::deleteLap(qint64 lapId)
{
    journal(QStringLiteral("DELETERUNLAP:%1").arg(lapId));
    beginEdit();
    int index = -1;
    RunLap *lap = findLapById(int(lapId), &index);
    bool forceGaps = false;
    if (lap) {
        if (fromArchive)
            modified = true;
        if (lap->isReal() && !lap->has(RunLap::MANUAL)) {
            RunCompetitor *c = lap->competitor;
            if (c && !lap->has(RunLap::DELETED)) {
                c->deleteLap(lap, runStartTs, batch);
                lap->intLapType |= RunLap::DELETED;
                noteCountingMoved(lap);
                // The lap pass skips deleted laps: no running number of the race stays on it.
                lap->currentLapNum = 0;
                markLapUpdated(lap);
                takeCompetitorChanges(c, false);
                intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
            }
            processChangedLaps();
        } else {
            const bool flag = lap->isFlag();
            if (flag)
                m_ranking.flagsChanged();
            else
                noteCountingMoved(lap);
            firstChangedLap = qMin(firstChangedLap, qMax(0, lap->runIndex));
            // A manual passing gone: those of its line it held off are taken, as if it never came.
            RunHit gone;
            bool held = false;
            if (!lap->hits.isEmpty()) {
                RunHit *own = lap->hits.first();
                const int hi = hits.indexOf(own);
                if (hi >= 0) {
                    gone = *own;
                    held = !flag && lap->competitor && own->laneId >= 0;
                    if (fromArchive) {
                        removedHits.append(own->hitId);
                        newHits.removeAll(own);
                    }
                    changedHits.removeAll(own);
                    // Every competitor lets go of it: a lap left without its competitor (a
                    // manual pit lap) may have its passing still held by one.
                    for (RunCompetitor *c : qAsConst(competitors))
                        c->removeHit(own);
                    hits.removeAt(hi);
                    lap->hits.removeAll(own);
                    delete own;
                }
            }
            int mask = 0;
            switch (lap->lapCommand) {
            case RunLine::TimeLimit:
                lap->lapNum = 0;
                runTimeIsOver = 0;
                finishLap = 0;
                if (timeLimitLap == lap)
                    timeLimitLap = nullptr;
                break;
            case RunLine::Finish:
                finishType = FinishNone;
                // A finish found due while the run stood finished is not carried out by the next
                // call: automatic finishing is off now.
                pendingFinish = 0;
                finishFlagLap = nullptr;
                runFinishTs = 0;
                state = (waitFirstPassing && runStartTs == 0) ? Waiting : Running;
                mask = ~int(RunLap::FINISH);
                forceGaps = true;
                break;
            case RunLine::Red:
            case RunLine::Green:
                pauseLaps.removeAll(lap);
                break;
            default:
                break;
            }
            // A restart taken out: the keys past the next one lie a restart lower.
            const int at = lap->runIndex >= 0 && lap->runIndex < laps.size() && laps.at(lap->runIndex) == lap
                ? lap->runIndex : int(laps.indexOf(lap));
            const int baseOffset = at > 0 ? laps.at(at - 1)->keyOffset : 0;
            const int offsetDelta = flag && lap->forceRestart && at >= 0 ? baseOffset - lap->keyOffset : 0;
            removeLapFromRun(lap, index, mask);
            raceUpdate = QJsonObject();
            QJsonObject lapsToRemove;
            if (flag) {
                for (RunCompetitor *c : qAsConst(competitors))
                    takeOverHardDeletion(c, lap, lapsToRemove);
                for (RunCompetitor *c : qAsConst(competitors))
                    c->finishFlagLap = finishFlagLap;
                // The competitors moved the laps they hold; the flag laps and the laps none holds
                // (deleted, or left without a competitor) move here, to be restored on their keys.
                bool past = false;
                for (int k = qMax(0, at); offsetDelta != 0 && k < laps.size(); ++k) {
                    RunLap *l = laps.at(k);
                    past = past || (l->isFlag() && l->forceRestart);
                    if (!l->isFlag() && l->competitor
                        && (!l->has(RunLap::DELETED) || l->competitor->allLaps.contains(l)))
                        continue;
                    const int offset = past ? l->keyOffset + offsetDelta : baseOffset;
                    // A deleted lap shows the place at its key.
                    if (offset != l->keyOffset && !l->isFlag())
                        markLapUpdated(l);
                    l->keyOffset = offset;
                }
            } else if (lap->competitor) {
                takeOverHardDeletion(lap->competitor, lap, lapsToRemove);
                if (held && competitors.value(lap->competitor->competitorId) == lap->competitor)
                    takeAgainAfter(lap->competitor, &gone);
            }
            // Deleted with its flag: the stored finish is recomputed, never left pointing at it.
            for (RunLap *&b : bestSectorLaps) {
                if (b == lap)
                    b = nullptr;
            }
            if (!lapsToRemove.isEmpty()) {
                raceUpdate.insert(QStringLiteral("lapsToRemove"), lapsToRemove);
                raceUpdate.insert(QStringLiteral("runId"), runId);
                raceUpdate.insert(QStringLiteral("raceRunId"), raceRunId);
                raceUpdate.insert(QStringLiteral("raceId"), raceId);
            }
            processChangedLaps();
            if (flag && flagStatus() == 4) {
                state = NotStarted;
                runStartTs = 0;
            }
        }
    }
    publishEdit(forceGaps, true);
}

void VexoRun::takeOverHardDeletion(RunCompetitor *c, RunLap *lap, QJsonObject &lapsToRemove)
{
    // The lap is out of the run already: the competitor drops it and the laps it alone held.
    c->deleteLap(lap, runStartTs, batch);
    takeDroppedLaps(c, lapsToRemove);
}

// The laps the competitor dropped (taken in by another) leave the run.
void VexoRun::takeDroppedLaps(RunCompetitor *c, QJsonObject &lapsToRemove)
{
    const QList<RunLap *> dropped = c->deletedLaps;
    takeCompetitorChanges(c, false);
    intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
    if (dropped.isEmpty())
        return;
    const QString key = QString::number(c->competitorId);
    QJsonArray ids = lapsToRemove.value(key).toArray();
    for (RunLap *l : dropped) {
        if (!ids.contains(l->lapId))
            ids.append(l->lapId);
        removeLapFromRun(l, -1, -1);
    }
    lapsToRemove.insert(key, ids);
}

void VexoRun::rejectLap(qint64 lapId)
{
    journal(QStringLiteral("REJECTRUNLAP:%1").arg(lapId));
    beginEdit();
    RunLap *lap = findLapById(int(lapId));
    if (lap) {
        if (fromArchive)
            modified = true;
        if (RunCompetitor *c = lap->competitor) {
            c->rejectLap(lap);
            takeCompetitorChanges(c, false);
        }
        processChangedLaps();
    }
    publishEdit(false, false);
}

void VexoRun::undeleteLap(const QJsonObject &data)
{
    journal(QStringLiteral("UNDELETERUNLAP:") + compact(data));
    beginEdit();
    RunLap *lap = findLapById(data.value(QStringLiteral("runLapId")).toInt(0));
    if (lap) {
        if (fromArchive)
            modified = true;
        RunCompetitor *c = lap->competitor;
        if (c && lap->has(RunLap::DELETED)) {
            lap->intLapType &= ~RunLap::DELETED;
            c->undeleteLap(lap, runStartTs, batch);
            noteCountingMoved(lap);
            markLapUpdated(lap);
            takeCompetitorChanges(c, false);
            intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
            processChangedLaps();
        }
    }
    publishEdit(false, true);
}

void VexoRun::unrejectLap(const QJsonObject &data)
{
    journal(QStringLiteral("UNREJECTRUNLAP:") + compact(data));
    beginEdit();
    RunLap *lap = findLapById(data.value(QStringLiteral("runLapId")).toInt(0));
    if (lap) {
        if (fromArchive)
            modified = true;
        if (RunCompetitor *c = lap->competitor) {
            c->unrejectLap(lap);
            takeCompetitorChanges(c, false);
        }
        processChangedLaps();
    }
    publishEdit(false, false);
}

void VexoRun::removeLapFromRun(RunLap *lap, int index, int mask)
{
    if (!lap)
        return;
    if (index == -1) {
        const int from = qBound(0, firstChangedLap, laps.size());
        std::stable_sort(laps.begin() + from, laps.end(),
                         [](const RunLap *a, const RunLap *b) { return a->timestamp < b->timestamp; });
        renumberRunIndex(from);
        findLapById(lap->lapId, &index);
        if (index < 0 || lapsById.at(index) != lap)
            return;
    }
    int li = lapIndexIn(lap, laps);
    if (li < 0)
        li = laps.indexOf(lap);
    int running = li > 0 ? laps.at(li - 1)->intLapFlags : 0;
    if (li >= 0) {
        laps.removeAt(li);
        renumberRunIndex(li);
        firstChangedLap = qMin(firstChangedLap, li);
        if (mask != -1) {
            for (int k = li; k < laps.size(); ++k) {
                RunLap *l = laps.at(k);
                if (mask == 0) {
                    if (l->isFlag())
                        running = l->lapCommand == RunLine::Finish ? (running | RunLap::FINISH)
                                                                   : ((running & RunLap::FINISH) | l->intLapFlags);
                } else {
                    running = l->intLapFlags & mask;
                }
                if (l->intLapFlags == running)
                    continue;
                l->intLapFlags = running;
                if (RunCompetitor *c = l->competitor) {
                    c->updatedLaps.clear();
                    c->refreshLaps.clear();
                    c->newLaps.clear();
                    c->applyLap(l, runStartTs, batch, false);
                    takeCompetitorChanges(c, false);
                }
                markLapUpdated(l);
            }
        }
    }
    lap->runIndex = -1;
    lapsById.removeAt(index);
    removedLaps.append(lap);
    deletedLaps.append(lap);
    // Gone from the run: no update may list it as changed.
    if (lap->markUpdated) {
        updatedLaps.removeAll(lap);
        lap->markUpdated = 0;
    }
    if (lap->markRefresh) {
        refreshLaps.removeAll(lap);
        lap->markRefresh = 0;
    }
}

void VexoRun::updateComment(const QJsonObject &data)
{
    const QString command = data.value(QStringLiteral("command")).toString();
    const int commentId = data.value(QStringLiteral("commentId")).toInt(0);
    if (command == QLatin1String("ADD")) {
        QDateTime when = LapvaneClock::currentDateTime();
        if (data.contains(kAddedAt))
            when = QDateTime::fromMSecsSinceEpoch(qint64(data.value(kAddedAt).toDouble())).toLocalTime();
        QJsonObject line = data;
        line.insert(kAddedAt, double(when.toMSecsSinceEpoch()));
        journal(QStringLiteral("UPDATECOMMENT:") + compact(line));
        addComment(data.value(QStringLiteral("commentText")).toString(), when, false);
        if (fromArchive)
            modified = true;
        commentsJson(true);
        return;
    }
    journal(QStringLiteral("UPDATECOMMENT:") + compact(data));
    if (command == QLatin1String("DELETE")) {
        const QJsonArray list = data.value(QStringLiteral("commentsIdsList")).toArray();
        if (!list.isEmpty()) {
            for (const QJsonValue &v : list)
                removeComment(v.toInt(0));
        } else {
            removeComment(commentId);
        }
        commentsJson(true);
        return;
    }
    for (RunComment &c : comments) {
        if (c.commentId != commentId)
            continue;
        c.commentText = data.value(QStringLiteral("commentText")).toString();
        c.commentTime = QDateTime::fromSecsSinceEpoch(qint64(data.value(QStringLiteral("commentTime")).toDouble()));
        commentsJson(true);
        if (fromArchive)
            modified = true;
        return;
    }
}

void VexoRun::removeComment(int commentId)
{
    for (int k = comments.size() - 1; k >= 0; --k) {
        if (comments.at(k).commentId != commentId)
            continue;
        comments.removeAt(k);
        if (fromArchive)
            modified = true;
    }
}

void VexoRun::replayedPassings(const QList<RunHit> &hits)
{
    for (const RunHit &h : hits) {
        if (h.isNew) {
            m_dueFrom = std::numeric_limits<qint64>::max();
            m_passFrom = std::numeric_limits<qint64>::max();
            return;
        }
    }
}

void VexoRun::replayedLine(const QByteArray &line)
{
    // A rule set otherwise dropped the finish found due before it (finishRuleSet): only the lap
    // passes after it count.
    if (!(finishRule() == m_replayRule)) {
        m_replayRule = finishRule();
        m_dueFrom = std::numeric_limits<qint64>::max();
    }
    // The lap passes the line's command called (none: it walked no lap live either).
    m_dueFrom = qMin(m_dueFrom, m_passFrom);
    m_passFrom = std::numeric_limits<qint64>::max();
    auto field = [&line](int tagLength, int index, bool *ok) {
        return line.mid(tagLength).split(',').value(index).trimmed().toInt(ok);
    };
    bool ok = false;
    if (line.startsWith("INSERTFLAG:")) {
        // The flag itself comes back through its passing line.
        if (field(11, 1, &ok) == RunLine::Finish && ok)
            finishFlagGiven();
        return;
    }
    if (line.startsWith("SETAUTOFINISH:")) {
        // The run finished by hand: automatic finishing off.
        const int on = field(14, 0, &ok);
        if (ok && (on == 0 || on == 1))
            autoFinish = on;
        return;
    }
}

void VexoRun::finishRecovery()
{
    const qint64 dueFrom = m_dueFrom;
    m_dueFrom = 0;
    m_passFrom = std::numeric_limits<qint64>::max();
    m_replayRule = FinishRule{0, 0, 0};
    clearLapMarks();
    updatedLaps = laps;
    // The replay ran without the lap pass: rank every key again.
    firstChangedLap = 0;
    pendingFinishFoundAt = 0;
    processChangedLaps();
    // This pass walks laps no live pass walked since its last call of passings (a race set to
    // laps its leader passed): a finish it finds due there is none live had pending.
    if (pendingFinish && pendingFinishFoundAt < dueFrom)
        pendingFinish = 0;
    // Live found none of those before dueFrom either.
    while (!m_finishesFound.isEmpty() && m_finishesFound.constFirst().first < dueFrom)
        m_finishesFound.removeFirst();
    if (pendingFinish && m_finishesFound.isEmpty())
        m_finishesFound.append({pendingFinishFoundAt, pendingFinishTs});
    currentRunInfo();
    // The lap pass starts at the second lap: the first one's key is ranked here.
    if (!laps.isEmpty()) {
        RunLap *first = laps.first();
        if (first->competitor && !first->isPit() && !first->has(RunLap::DELETED))
            m_ranking.positionsAtKey(first->positionKey());
    }
    // The replay worked every gap out where the live run did: none is worked out again.
    calculateResults(true);
    // The lap pass above ranked every key of the maps the replay kept: ranking again moves nothing.
    // The recovery sends the full list once more when it is done: kept for that.
    m_results.keepNextFullLaps();
    lapsJson(0, true);
    commentsJson(true);
    for (RunLap *l : qAsConst(lapsById)) {
        l->markUpdated = 0;
        l->markDb = 0;
    }
    for (RunLap *l : qAsConst(laps)) {
        l->markUpdated = 0;
        l->markDb = 0;
    }
    updatedLaps.clear();
    dbChangedLaps.clear();
    recalculatePilotIntervals();
    intervalsReport(true, true);
}

void VexoRun::resetModifiedFlags()
{
    for (RunLap *l : qAsConst(lapsById)) {
        l->markDb = 0;
        l->markUpdated = 0;
        l->markRefresh = 0;
    }
    updatedLaps.clear();
    dbChangedLaps.clear();
    modified = false;
}

void VexoRun::enableEditing()
{
    saving = false;
    if (plugin) {
        QJsonObject o;
        o.insert(QStringLiteral("runId"), runId);
        o.insert(QStringLiteral("editEnabled"), true);
        emitEvent(RunEvent::editingRunMode(), o);
    }
}
