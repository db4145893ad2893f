#include "vexorun.h"

#include "lapvaneclock.h"
#include "timingpluginlink.h"
#include "writerinner.h"

#include <QJsonDocument>
#include <QScopedValueRollback>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>
#include <limits>

namespace {
int liveRuns = 0;

QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Local midnight of 1 January 2000, looked up once: building a local QDateTime per passing
// reads the time-zone data each time.
qint64 year2000Ms()
{
    static const qint64 ms = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    return ms;
}

// The race flags a flag lap stands under, from the lap before it: a finish stays through the
// flags after it. Red and the time limit are left to the callers.
int flagLapBits(int lapCommand, int prevFlags)
{
    switch (lapCommand) {
    case RunLine::Finish: return prevFlags | RunLap::FINISH;
    case RunLine::Yellow: return (prevFlags & RunLap::FINISH) | RunLap::YELLOW;
    case RunLine::Green: return (prevFlags & RunLap::FINISH) | RunLap::GREEN;
    case RunLine::Warmup: return (prevFlags & RunLap::FINISH) | RunLap::WARMUP;
    default: return prevFlags;
    }
}

// The race flags the lap pass gives a lap: those of the lap before it, a flag lap's own with them.
int passFlagBits(const RunLap *lap, int prevFlags)
{
    switch (lap->lapCommand) {
    case RunLine::Red: return (prevFlags & RunLap::FINISH) | RunLap::RED;
    case RunLine::TimeLimit: return lap->intLapFlags;
    default: return flagLapBits(lap->lapCommand, prevFlags);
    }
}
} // namespace

VexoRun::VexoRun(QObject *parent, const QString &journalFileName)
    : QObject(parent)
{
    ++liveRuns;
    runGuid = QUuid::createUuid().toString();
    journalWriter = new WriterInner(nullptr, journalFileName);
    journalThread = new QThread();
    journalWriter->attachTo(journalThread);
    connect(this, &VexoRun::writeJournalString, journalWriter, &WriterInner::writeJournalStringInner);
    connect(this, &VexoRun::writeJournalStrings, journalWriter, &WriterInner::writeJournalStringsInner);
    connect(this, &VexoRun::cleanUpJournal, journalWriter, &WriterInner::doCleanUpInner);
    connect(journalWriter, &WriterInner::linesWrittenChanged, this, &VexoRun::journalLinesWrittenChanged);
    // The operator must hear at once that passings are not reaching the disk: the decoder
    // keeps them meanwhile, and only as long as nothing acknowledges them.
    connect(journalWriter, &WriterInner::journalFailed, this, [this](const QString &file, const QString &reason, qint64 waiting) {
        const QJsonObject payload{{QStringLiteral("runId"), runId}, {QStringLiteral("runName"), runName},
                                  {QStringLiteral("journalFile"), file}, {QStringLiteral("error"), reason},
                                  {QStringLiteral("linesWaiting"), double(waiting)}};
        emitEvent(RunEvent::journalError(), payload);
        emitEvent(RunEvent::writeSysLog(),
                  {{QStringLiteral("logStr"), QStringLiteral("journal_error: the run journal cannot be written")},
                   {QStringLiteral("logData"), payload}});
    });
    connect(journalWriter, &WriterInner::journalRestored, this, [this](const QString &file, qint64 written) {
        const QJsonObject payload{{QStringLiteral("runId"), runId}, {QStringLiteral("journalFile"), file},
                                  {QStringLiteral("linesWritten"), double(written)}};
        emitEvent(RunEvent::journalRestored(), payload);
        emitEvent(RunEvent::writeSysLog(),
                  {{QStringLiteral("logStr"), QStringLiteral("journal_restored: the run journal is written again")},
                   {QStringLiteral("logData"), payload}});
    });
    printParams.insert(QStringLiteral("_RACEDATE"), QString());
    printParams.insert(QStringLiteral("_RACENAME"), QString());
    printParams.insert(QStringLiteral("_RUNNAME"), QString());
    journalThread->start(QThread::InheritPriority);
}

VexoRun::~VexoRun()
{
    --liveRuns;
    postHeldJournal();
    WriterInner::shutdown(journalThread, journalWriter);
    delete journalWriter;
    journalWriter = nullptr;
    delete journalThread;
    journalThread = nullptr;
    releaseAll();
}

int VexoRun::liveCount()
{
    return liveRuns;
}

void VexoRun::detachFromRace()
{
    raceRunId = -1;
    if (fromArchive)
        modified = true;
}

void VexoRun::closeJournal(bool v)
{
    if (journalClosed)
        return;
    postHeldJournal();
    emit cleanUpJournal(v);
    journalClosed = true;
}

void VexoRun::updateRunId(int newRunId)
{
    const int old = runId;
    // The plug-in moves only a run that already carries the id it is asked to move to.
    runId = newRunId;
    if (old != -1 && plugin)
        plugin->renameRunKey(old, newRunId);
    if (plugin)
        emitEvent(RunEvent::runIdUpdated(), runInfoJson(false));
}

void VexoRun::journal(const QString &line)
{
    if (journalOpen()) {
        ++m_journalLinesQueued;
        if (m_journalHold > 0)
            m_journalHeld.append(line);
        else
            emit writeJournalString(line);
    }
}

void VexoRun::postHeldJournal()
{
    if (m_journalHeld.isEmpty())
        return;
    QStringList lines;
    lines.swap(m_journalHeld);
    if (journalWriter)
        emit writeJournalStrings(lines);
}

qint64 VexoRun::journalLinesWritten() const
{
    return journalWriter ? journalWriter->linesWritten() : m_journalLinesQueued;
}

qint64 VexoRun::journalSyncs() const
{
    return journalWriter ? journalWriter->syncCount() : 0;
}

void VexoRun::emitEvent(const QString &event, const QJsonObject &payload)
{
    if (plugin)
        plugin->emitPluginSignal(TimingPluginLink::moduleId(), event, payload);
}

// ---------------------------------------------------------------------------------------
// Collections

int VexoRun::hitInsertIndex(qint64 timestamp) const
{
    if (hits.isEmpty())
        return -1;
    // A passing after every other one ends where the search would, at the last: no probes
    // into hours-old passings (cold pages late in a run).
    if (hits.last()->timestamp < timestamp)
        return hits.size() - 1;
    int lo = 0, hi = hits.size(), mid = 0;
    for (;;) {
        mid = (lo + hi) / 2;
        const qint64 t = hits.at(mid)->timestamp;
        if (t == timestamp || lo == mid)
            break;
        if (t < timestamp)
            lo = mid;
        else
            hi = mid;
    }
    return hits.at(mid)->timestamp < timestamp ? mid : mid - 1;
}

int VexoRun::lapInsertIndex(qint64 timestamp, const QList<RunLap *> &list)
{
    // A passing after every lap, the usual one, ends where the search would: no walk through
    // laps of hours ago (cold memory late in a run).
    if (!list.isEmpty() && list.last()->timestamp < timestamp)
        return list.size() - 1;
    int lo = 0, hi = list.size();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (list.at(mid)->timestamp < timestamp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

int VexoRun::lapIdIndex(int lapId) const
{
    // Laps are numbered as they come, so the one asked for (a new lap, or one of the newest)
    // sits where its number says: a read or two in place of a search whose every step is a
    // lap of its own, cold late in a long run.
    const int n = lapsById.size();
    if (n == 0)
        return -1;
    const int lastId = lapsById.last()->lapId;
    if (lastId <= lapId)
        return n - 1;
    const qint64 guess = qint64(n - 1) - (qint64(lastId) - lapId);
    if (guess >= 0 && lapsById.at(int(guess))->lapId == lapId && lapsById.at(int(guess) + 1)->lapId > lapId)
        return int(guess);
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (lapsById.at(mid)->lapId <= lapId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

RunLap *VexoRun::findLapById(int lapId, int *index) const
{
    const int i = lapIdIndex(lapId);
    if (i >= 0 && lapsById.at(i)->lapId == lapId) {
        if (index)
            *index = i;
        return lapsById.at(i);
    }
    if (index)
        *index = -1;
    return nullptr;
}

int VexoRun::lapIndexIn(const RunLap *lap, const QList<RunLap *> &list)
{
    if (!lap)
        return -1;
    const int i = lapInsertIndex(lap->timestamp, list) + 1;
    for (int k = i; k < list.size() && list.at(k)->timestamp == lap->timestamp; ++k) {
        if (list.at(k) == lap)
            return k;
    }
    for (int k = i - 1; k >= 0 && list.at(k)->timestamp == lap->timestamp; --k) {
        if (list.at(k) == lap)
            return k;
    }
    return -1;
}

void VexoRun::renumberRunIndex(int from)
{
    for (int k = qMax(0, from); k < laps.size(); ++k)
        laps.at(k)->runIndex = k;
}

void VexoRun::insertLap(RunLap *lap)
{
    // A lap a competitor made without a passing (a restart splitting an open lap) has no id yet.
    if (lap->lapId < 0 || findLapById(lap->lapId))
        lap->lapId = nextLapId++;
    lapsById.insert(lapIdIndex(lap->lapId) + 1, lap);
    insertLapByTime(lap);
}

int VexoRun::insertLapByTime(RunLap *lap)
{
    const int at = lapInsertIndex(lap->timestamp, laps) + 1;
    laps.insert(at, lap);
    renumberRunIndex(at);
    firstChangedLap = qMin(firstChangedLap, at);
    return at;
}

void VexoRun::removeLapFromLaps(RunLap *lap)
{
    int idx = (lap->runIndex >= 0 && lap->runIndex < laps.size() && laps.at(lap->runIndex) == lap)
        ? lap->runIndex : laps.indexOf(lap);
    if (idx < 0)
        return;
    laps.removeAt(idx);
    renumberRunIndex(idx);
    firstChangedLap = qMin(firstChangedLap, idx);
    lap->runIndex = -1;
}

void VexoRun::markLapUpdated(RunLap *lap)
{
    if (!lap)
        return;
    // Any lap may bring more sectors, not only a kart's newest (a lap an edit or a flag built
    // again from passings of two laps): the run shows as many as its laps hold.
    if (lap->sectorsCount > sectorsCount)
        raiseSectorsCount(lap->sectorsCount);
    // So does its kart, whose lap-end keys count from its last sector.
    if (lap->competitor && lap->sectorsCount > lap->competitor->sectorsCount)
        lap->competitor->sectorsCount = lap->sectorsCount;
    // Looked at again for a lap listed already: an edit may have moved its start earlier since
    // (a flag deleted joins it to the lap before), and the pass starts there. Passings do not
    // move a listed lap's start that way, and a call of passings lists its karts' open laps
    // again as it carries their flags: looked at once, as they were first listed.
    if (lap->markUpdated && m_takingHits)
        return;
    if (lap->runIndex >= 0) {
        firstChangedLap = qMin(firstChangedLap, lap->runIndex);
        // The sectors a lap passed count in its kart's distance while it was under way: keys
        // reached since its start may rank by that distance.
        if (!m_passingAtEnd && lap->competitor && lap->sectorsPassed > 0 && lap->lapStartTimestamp < lap->timestamp) {
            // A lap listed again looks only where the pass starts after that start.
            if (!lap->markUpdated || firstChangedLap >= laps.size()
                || laps.at(firstChangedLap)->timestamp >= lap->lapStartTimestamp)
                firstChangedLap = qMin(firstChangedLap, lapInsertIndex(lap->lapStartTimestamp, laps) + 1);
            m_sectorKeysFrom = qMin(m_sectorKeysFrom, lap->lapStartTimestamp);
        }
    }
    if (lap->markUpdated)
        return;
    if (batch) {
        m_listedInBatch = true;
        return;
    }
    updatedLaps.append(lap);
    lap->markUpdated = 1;
    if (fromArchive && !lap->markDb) {
        dbChangedLaps.append(lap);
        lap->markDb = 1;
    }
}

void VexoRun::noteCountingMoved(const RunLap *lap)
{
    // A lap counted or not from now on (deleted, restored, a red put in or taken out) moves its
    // kart's distance from its end on, one without sectors too: sector keys reached since then
    // may rank otherwise.
    if (lap && lap->competitor && lap->runIndex >= 0)
        m_sectorKeysFrom = qMin(m_sectorKeysFrom, lap->timestamp);
}

void VexoRun::noteLeadMoved(const RunLap *lap)
{
    if (!lap || lap->runIndex < 0 || lap->runIndex >= m_walkAt)
        return;
    m_leadMovedFrom = m_leadMovedFrom < 0 ? lap->runIndex : qMin(m_leadMovedFrom, lap->runIndex);
    m_leadMovedTo = qMax(m_leadMovedTo, lap->runIndex);
}

void VexoRun::entryRankChanged(RunCompetitor *c, RunLap *lap, int key, bool leadMoved)
{
    // The laps showing the key are listed with it: those the walk passed already are noted
    // when the lead moved.
    m_noteLeadMoved = m_walkAt >= 0 && leadMoved;
    if (m_noteLeadMoved)
        noteLeadMoved(lap);
    markLapUpdated(lap);
    markShowingKey(c, key);
    m_noteLeadMoved = false;
}

void VexoRun::listLap(RunLap *lap)
{
    if (m_noteLeadMoved)
        noteLeadMoved(lap);
    // A lap on the refresh list is sent already (once).
    if (!lap->markRefresh)
        markLapUpdated(lap);
}

void VexoRun::markShowingKey(RunCompetitor *c, int key, const RunLap *anchor)
{
    if (batch || m_allLapsMarked)
        return;
    auto e = c->findPosition(key);
    const RunLap *holder = e != c->positions.constEnd() ? e->lap : nullptr;
    bool anywhere = false;
    if (!holder && anchor && anchor->competitor == c) {
        // No entry: the laps beside the one that held it (itself marked by its edit, and not
        // sent again once the run took it out). Moved off the key, it tells nothing of where
        // the laps showing the key are.
        if (anchor->positionKey() == key && !anchor->isPit() && anchor->runIndex >= 0)
            listLap(const_cast<RunLap *>(anchor));
        else
            anywhere = true;
        holder = anchor;
    }
    auto shows = [c, key, holder](const RunLap *l) {
        return l != holder && l->competitor == c && !l->isPit() && l->runIndex >= 0 && l->positionKey() == key;
    };
    // While the keys of the track laps go up in time, laps share a key with their neighbours in
    // time only (an open lap that passed no sector shows its previous lap's end, laps before a
    // start show one key). A restart numbering laps again on earlier keys breaks that, and so
    // may a holder the laps do not have (a deleted lap) or none at all: every lap is looked at.
    // The holder is nearly always one of the newest laps: looked for at the end first (the
    // search reads laps of hours ago). A lap is listed once, so both find the same place.
    int at = -1;
    if (holder && !anywhere) {
        const int n = c->allLaps.size();
        for (int j = n - 1; j >= 0 && j >= n - 8 && at < 0; --j) {
            if (c->allLaps.at(j) == holder)
                at = j;
        }
        if (at < 0)
            at = RunCompetitor::indexOfLap(holder, c->allLaps);
    }
    if (c->keysRepeat || at < 0 || keysOutOfOrder(c)) {
        for (RunLap *l : qAsConst(c->allLaps)) {
            if (shows(l))
                listLap(l);
        }
        at = -1;
    }
    for (int step : {-1, 1}) {
        for (int j = at + step; at >= 0 && j >= 0 && j < c->allLaps.size(); j += step) {
            RunLap *l = c->allLaps.at(j);
            if (l->isPit() || l->isFlag())
                continue;
            if (!shows(l))
                break;
            listLap(l);
        }
    }
    // Deleted laps keep the keys they had.
    for (RunLap *l : qAsConst(c->removedLaps)) {
        if (l->has(RunLap::DELETED) && shows(l))
            listLap(l);
    }
}

// The laps markShowingKey walks from a holder: a key met again after laps showing another one
// (or a lap the walk stops at) means laps far apart may share it. Only the laps from the
// earliest moment a lap pass changed since the last look are looked at (the ones before were
// in order then and kept their keys), from the last one the walk takes before them: a live
// passing looks at a lap or two.
bool VexoRun::keysOutOfOrder(RunCompetitor *c)
{
    if (c->keysOutOfOrder || c->keysDirtyFrom == std::numeric_limits<qint64>::max())
        return c->keysOutOfOrder;
    const QList<RunLap *> &all = c->allLaps;
    auto walked = [c](const RunLap *l) { return !l->isPit() && !l->isFlag() && l->competitor == c && l->runIndex >= 0; };
    int from = 0;
    if (c->keysDirtyFrom != std::numeric_limits<qint64>::min()) {
        // From the newest lap back (pit laps need not be in time order, the others are).
        from = all.size() - 1;
        while (from >= 0 && (all.at(from)->isPit() || all.at(from)->isFlag() || all.at(from)->timestamp >= c->keysDirtyFrom))
            --from;
        while (from >= 0 && !walked(all.at(from)))
            --from;
        from = qMax(from, 0);
    }
    bool any = false, broken = false;
    int current = 0, highest = std::numeric_limits<int>::min();
    qint64 latest = std::numeric_limits<qint64>::min();
    for (int i = from; i < all.size(); ++i) {
        const RunLap *l = all.at(i);
        if (l->isPit() || l->isFlag())
            continue;
        if (!walked(l)) {
            broken = true;
            continue;
        }
        const int k = l->positionKey();
        // A lap ending before one ahead of it in the list (its end moved by a join, a kart's
        // laps put in by time among them, a late passing): the look from a moment on would
        // miss it, so the keys are not trusted from then on.
        if (any && (((k != current || broken) && k <= highest) || l->timestamp < latest)) {
            c->keysOutOfOrder = true;
            break;
        }
        any = true;
        broken = false;
        current = k;
        highest = qMax(highest, k);
        latest = l->timestamp;
    }
    c->keysDirtyFrom = std::numeric_limits<qint64>::max();
    return c->keysOutOfOrder;
}

void VexoRun::takeHeadChanges(RunCompetitor *c, bool mark)
{
    for (int k = 0; k <= RunLap::MaxSectors; ++k) {
        const BestList &list = k < RunLap::MaxSectors ? c->best.sector(k) : c->best.laps();
        RunLap *head = list.isEmpty() ? nullptr : list.first();
        RunCompetitor::ShownHead &shown = c->shownHeads[k];
        if (head == shown.lap)
            continue;
        if (mark) {
            if (head)
                listLap(head);
            // The head before, if the run still has it.
            if (RunLap *old = shown.lap ? findLapById(shown.lapId) : nullptr) {
                if (old == shown.lap && old->runIndex >= 0)
                    listLap(old);
            }
        }
        shown.lap = head;
        shown.lapId = head ? head->lapId : -1;
    }
}

void VexoRun::takeAvgChanges()
{
    for (RunCompetitor *c : qAsConst(competitors)) {
        takeHeadChanges(c, true);
        for (const auto &erased : qAsConst(c->erasedKeys)) {
            if (c->findPosition(erased.first) == c->positions.constEnd())
                markShowingKey(c, erased.first, erased.second);
        }
        // Given back, not emptied: an empty list keeps its block, and reading it for every
        // kart on every passing touches blocks spread over hours of the run's memory.
        c->erasedKeys = {};
        for (RunLap *l : qAsConst(c->stints.avgChangedLaps)) {
            if (l->competitor == c && l->runIndex >= 0)
                listLap(l);
        }
        c->stints.avgChangedLaps.clear();
    }
}

void VexoRun::takeTouched(RunCompetitor *c)
{
    RunLap *l = c->editShown.earliestTouched;
    c->editShown.earliestTouched = nullptr;
    if (l && l->runIndex >= 0) {
        firstChangedLap = qMin(firstChangedLap, l->runIndex);
        m_touchedLaps = true;
    }
}

void VexoRun::markLapRefresh(RunLap *lap)
{
    if (!lap || lap->markRefresh || lap->markUpdated || batch)
        return;
    refreshLaps.append(lap);
    lap->markRefresh = 1;
    if (fromArchive && !lap->markDb) {
        dbChangedLaps.append(lap);
        lap->markDb = 1;
    }
}

void VexoRun::clearLapMarks()
{
    m_touchedLaps = false;
    m_listedInBatch = false;
    if (batch && replaying)
        m_keysToRankAt = m_ranking.keysToRankCount();
    m_allLapsMarked = false;
    for (RunLap *l : qAsConst(updatedLaps))
        l->markUpdated = 0;
    for (RunLap *l : qAsConst(refreshLaps))
        l->markRefresh = 0;
    updatedLaps.clear();
    refreshLaps.clear();
}

RunCompetitor *VexoRun::findCompetitor(int competitorId, int carId, int transponderId, int *kind) const
{
    auto setKind = [kind](int k) {
        if (kind)
            *kind = k;
    };
    if (competitors.contains(competitorId)) {
        setKind(0);
        return competitors.value(competitorId);
    }
    if (carId != -1) {
        for (RunCompetitor *c : competitors) {
            if (c->carId == carId) {
                setKind(1);
                return c;
            }
        }
    }
    if (transponderId != -1) {
        for (RunCompetitor *c : competitors) {
            if (c->transponderId == transponderId) {
                setKind(2);
                return c;
            }
        }
    }
    if (carId == -1 || !cars || !cars->contains(carId)) {
        setKind(-1);
        return nullptr;
    }
    const int tr = cars->value(carId).transponderId;
    for (RunCompetitor *c : competitors) {
        if (c->transponderId == tr) {
            setKind(3);
            return c;
        }
    }
    setKind(-1);
    return nullptr;
}

void VexoRun::removeCompetitorFromRun(int competitorId)
{
    RunCompetitor *c = competitors.value(competitorId, nullptr);
    if (!c)
        return;
    m_stintsReport.competitorGone(competitorId, c->stints, fromArchive);
    competitors.remove(competitorId);
    forgetRaceOrder();
    if (leader == c)
        leader = nullptr;
    for (RunLap *l : qAsConst(lapsById)) {
        if (l->competitor && l->competitor->competitorId == competitorId) {
            l->competitor = nullptr;
            // Shown without a competitor from now on.
            if (l->runIndex >= 0)
                markLapUpdated(l);
        }
    }
}

void VexoRun::releaseAll()
{
    pauseLaps.clear();
    // Flag laps (and laps whose competitor left the run) belong to the run. They are
    // picked before the competitors go, since those read their lists while they die.
    QSet<RunLap *> runOwned;
    for (RunLap *l : qAsConst(lapsById)) {
        if (!l->competitor)
            runOwned.insert(l);
    }
    for (RunLap *l : qAsConst(removedLaps)) {
        if (!l->competitor)
            runOwned.insert(l);
    }
    qDeleteAll(competitors);
    qDeleteAll(runOwned);
    qDeleteAll(hits);
    hits.clear();
    qDeleteAll(refusedHits);
    refusedHits.clear();
    qDeleteAll(repeatHits);
    repeatHits.clear();
    newHits.clear();
    changedHits.clear();
    removedHits.clear();
    competitors.clear();
    forgetRaceOrder();
    lapsById.clear();
    dbChangedLaps.clear();
    removedLaps.clear();
    laps.clear();
    updatedLaps.clear();
    refreshLaps.clear();
    deletedLaps.clear();
    leader = nullptr;
    finishFlagLap = nullptr;
    timeLimitLap = nullptr;
    for (auto &b : bestSectorLaps)
        b = nullptr;
}

// ---------------------------------------------------------------------------------------
// Track configurations

void VexoRun::setTrackConfigs(const QJsonArray &configs)
{
    trackConfigs.clear();
    for (const QJsonValue &v : configs)
        trackConfigs.append(RunTrackConfig::fromJson(v.toObject()));
    trackConfigId = -1;
    trackConfigLines = 0;
    for (const RunLap *l : qAsConst(laps)) {
        if (detectTrackConfig(l))
            break;
    }
}

bool VexoRun::detectTrackConfig(const RunLap *lap)
{
    if (!lap || lap->lapCommand < 0)
        return false;
    QStringList names;
    for (const RunHit *h : lap->hits) {
        switch (h->laneId) {
        case RunLine::SF: names << QStringLiteral("SF"); break;
        case RunLine::S1: names << QStringLiteral("S1"); break;
        case RunLine::S2: names << QStringLiteral("S2"); break;
        case RunLine::S3: names << QStringLiteral("S3"); break;
        case RunLine::S4: names << QStringLiteral("S4"); break;
        default: break;
        }
    }
    if (names.size() < 3)
        return false;
    QList<RunTrackConfig> candidates;
    for (const RunTrackConfig &c : qAsConst(trackConfigs)) {
        if (c.isReversed != bool(reversed))
            continue;
        bool ok = true;
        for (const QString &w : c.config) {
            if (w.size() < 3)
                continue;
            const QString line = w.mid(1, 2);
            if (w.at(0) == QLatin1Char('+') && !names.contains(line)) {
                ok = false;
                break;
            }
            if (w.at(0) == QLatin1Char('-') && names.contains(line)) {
                ok = false;
                break;
            }
        }
        if (ok)
            candidates.append(c);
    }
    if (candidates.size() != 1)
        return false;
    trackConfigId = candidates.first().id;
    trackConfigLines = lap->hits.size();
    trackConfigName = candidates.first().name;
    trackConfigDetected = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// Hit intake

QJsonObject VexoRun::processHits(QList<RunHit> &hitList)
{
    const JournalHold hold(this);
    // A finish carried out inside this call (or a nested flag) adds to the same change lists,
    // so the laps of the outer call still reach the views.
    if (m_depth == 0) {
        clearLapMarks();
        deletedLaps.clear();
        firstChangedLap = laps.size();
    }
    ++m_depth;
    bool anyNew = false;
    // Every new passing of the call landed after every lap: no lap's flags move (see
    // processChangedLaps).
    bool inOrder = true;
    int tracedTransponder = 0;
    int left = hitList.size();
    // Where the call is cut: a finish or time limit the passing before may make due goes in
    // before the call's later passings, as one call per passing puts it.
    int taken = hitList.size();
    const QScopedValueRollback<bool> takingHits(m_takingHits, true);
    // What would make other karts' laps move: the results then read every kart's laps again.
    const int stateBefore = state;
    const qint64 finishBefore = runFinishTs;
    const qint64 timeOverBefore = runTimeIsOver;
    const int flagBefore = flagStatus();
    for (int n = 0; n < hitList.size(); ++n) {
        RunHit &h = hitList[n];
        --left;
        if (!batch && !fromArchive && !replaying && !m_takingBack && journalWriter) {
            journal(QStringLiteral("%1:%2,%3,%4,%5")
                        .arg(h.manual ? QStringLiteral("MANUALHIT") : QStringLiteral("HIT"))
                        .arg(h.transponderId).arg(h.timestamp).arg(h.batteryVoltage).arg(h.laneId));
        }
        m_passingAtEnd = h.laneId >= 0 && (laps.isEmpty() || h.timestamp >= laps.last()->timestamp);
        const bool atEnd = m_passingAtEnd;
        // A replay carries the flags after each passing, as the lap pass at the end of each live
        // call does: the next passing, flag or edit reads them (the team's state, the best lists,
        // a green's restart), and a flag put in the past reaches the laps after it only so.
        // A live call of several passings (a decoder's datagram) carries them before the next
        // passing of the call reads them, as one call per passing would: a passing's new lap
        // copies the flags of its kart's lap before it, which may not be carried yet.
        const bool between = !batch && left > 0;
        const bool carry = (batch && replaying) || between;
        const int changedBefore = firstChangedLap;
        if (carry)
            firstChangedLap = laps.size();
        m_hitLap = nullptr;
        addHit(h);
        m_passingAtEnd = false;
        // The karts this passing may have touched show their laps read afresh.
        if (m_hitLap && m_hitLap->competitor)
            m_hitLap->competitor->lapPartsEpoch = 0;
        for (RunCompetitor *c : qAsConst(competitors)) {
            if (c->transponderId == h.transponderId || (h.competitorId >= 0 && c->competitorId == h.competitorId))
                c->lapPartsEpoch = 0;
        }
        if (h.isNew && (!atEnd || h.laneId < 0))
            inOrder = false;
        // The gaps of the kart a passing brings (of every kart for a flag) as the run stands
        // right after it, not after the whole call: the same for any grouping of the passings,
        // and the same again in a replay.
        if (h.isNew && (!batch || replaying))
            settleGaps(h.laneId >= 0 && h.transponderId > 0 ? h.transponderId : NoTransponder, h.laneId < 0,
                       h.laneId < 0);
        if (between) {
            // Taken after every lap, a passing wrote flags to its own lap alone (those before it
            // are carried): only from there.
            if (h.isNew) {
                carryFlags(atEnd && m_hitLap && m_hitLap->runIndex >= 0 ? m_hitLap->runIndex : -1);
                // Keys its lap let go go back to the kart's other laps, as the call's end puts
                // them: the next passing's gaps read the race order with them.
                m_ranking.settleKeys();
            }
            firstChangedLap = qMin(firstChangedLap, changedBefore);
        } else if (carry) {
            if (h.isNew) {
                carryFlags();
                m_ranking.settleKeys();
                // A passing appended after every lap leaves the team's pilot as it was; a flag
                // or a late passing may open or close a stint (a pit entry under a red), and a
                // pit entry under a red appended may take an announced change and give it back.
                if (!atEnd || RunCompetitor::pitChangesUndoneCount() != m_pitChangesUndoneSettled)
                    settleStints();
            }
            firstChangedLap = qMin(firstChangedLap, changedBefore);
        }
        if (h.isNew && !repeatHits.isEmpty() && h.laneId >= 0)
            takeBackRepeats(h);
        if (h.isNew) {
            anyNew = true;
            if (tracedTransponder == 0 && h.transponderId > 0)
                tracedTransponder = h.transponderId;
            if (between && finishMayFollow(h)) {
                taken = n + 1;
                break;
            }
        }
    }
    if (batch) {
        // Nothing is listed in a batch (its end sends the full list).
        for (RunCompetitor *c : qAsConst(competitors))
            c->erasedKeys.clear();
    }
    if (!anyNew || batch) {
        --m_depth;
        return QJsonObject();
    }
    m_inOrderCall = inOrder;
    processChangedLaps();

    if (timeLimitLap && extraLaps != 0) {
        computeFinishLap();
        for (int k = timeLimitLap->runIndex + 1; k >= 1 && k < laps.size(); ++k) {
            const RunLap *l = laps.at(k);
            if (!l->competitor || l->isFlag() || !l->isComplete)
                continue;
            if (l->lapNum + l->competitor->penaltyValue(PenaltyType::laps()) >= finishLap) {
                if (runFinishTs != l->timestamp - 1) {
                    pendingFinish = autoFinish;
                    pendingFinishTs = l->timestamp - 1;
                    m_finishesFound.clear();
                    timeLimitLap = nullptr;
                }
                break;
            }
        }
    }
    if (pendingFinish && state != FinishedState) {
        const qint64 ts = pendingFinishTs;
        pendingFinish = 0;
        const OwnLinesInMove own(this);
        finishRun(ts);
    }

    QJsonArray notices;
    for (int n = 0; n < taken; ++n) {
        const RunHit &h = hitList.at(n);
        if (h.rejected || h.laneId < 0)
            continue;
        RunCompetitor *c = nullptr;
        for (RunCompetitor *x : qAsConst(competitors)) {
            if (x->transponderId == h.transponderId) {
                c = x;
                break;
            }
        }
        if (!c || !c->lastLap)
            continue;
        RunLap *lap = c->lastLap;
        auto base = [&](const QString &passType, int lastLapTime) {
            QJsonObject n;
            n.insert(QStringLiteral("competitorId"), c->competitorId);
            n.insert(QStringLiteral("transponderId"), c->transponderId);
            n.insert(QStringLiteral("num"), c->num(-1));
            n.insert(QStringLiteral("lastLapTime"), lastLapTime);
            n.insert(QStringLiteral("totalTime"), double(lap->timestamp - runStartTs));
            n.insert(QStringLiteral("passType"), passType);
            return n;
        };
        auto withPos = [&](QJsonObject n) {
            if (sortMode == 1) {
                n.insert(QStringLiteral("pos"), lap->positionAtLap());
                auto it = c->findPosition(lap->positionKey());
                n.insert(QStringLiteral("posChange"), it == c->positions.constEnd() ? 0 : it->posChange);
            } else {
                n.insert(QStringLiteral("pos"), c->qualPos);
            }
            return n;
        };
        if (!lap->lastSectorName.isEmpty()) {
            QString type = lap->lastSectorName;
            if (lap->has(RunLap::PITIN))
                type = QStringLiteral("PITIN");
            else if (lap->has(RunLap::PITOUT))
                type = QStringLiteral("PITOUT");
            notices.append(withPos(base(type, lap->lastSectorTime)));
            lap->lastSectorName.clear();
        }
        if (lap->isPit())
            notices.append(base(lap->has(RunLap::PITIN) ? QStringLiteral("PITIN") : QStringLiteral("PITOUT"),
                                lap->lastSectorTime));
        if (lap->isComplete)
            notices.append(withPos(base(QStringLiteral("LAP"), lap->lapTime)));
    }

    // Each passing's gaps are worked out already, on a race order kept for the next passings.
    m_tracedTransponder = tracedTransponder;
    m_resultsOfPassings = true;
    m_lapsOnlyAppended = inOrder && m_depth == 1 && taken == hitList.size() && !replaying && !fromArchive
        && state == stateBefore && runFinishTs == finishBefore && runTimeIsOver == timeOverBefore
        && flagStatus() == flagBefore;
    const QJsonObject results = calculateResults(true, QList<int>(), false, notices);
    m_resultsOfPassings = false;
    m_lapsOnlyAppended = false;
    m_tracedTransponder = 0;
    lapsJson(1, true);
    if (intervalsChanged)
        intervalsReport(true, false);
    --m_depth;

    if (m_depth == 0 && m_dueTimeLimit != 0) {
        const qint64 t = m_dueTimeLimit;
        m_dueTimeLimit = 0;
        if (runTimeIsOver == 0) {
            const OwnLinesInMove own(this);
            insertFlag(t, RunLine::TimeLimit, 0);
        }
    }
    if (taken < hitList.size()) {
        // The rest of the call, after the finish or time limit (and their payloads).
        QList<RunHit> rest = hitList.mid(taken);
        const QJsonObject later = processHits(rest);
        for (int k = 0; k < rest.size(); ++k)
            hitList[taken + k] = rest.at(k);
        if (!later.isEmpty())
            return later;
    }
    return results;
}

bool VexoRun::finishMayFollow(const RunHit &h) const
{
    if (state != Running || !autoFinish || h.laneId < 0 || runStartTs == 0 || finishParam <= 0)
        return false;
    if (finishType == FinishByLaps) {
        // The leader's lap of the finish: only a kart that has driven that many laps.
        const RunCompetitor *c = m_hitLap ? m_hitLap->competitor : nullptr;
        return c && !c->countedLaps.isEmpty() && c->countedLaps.last()->lapNum >= finishParam;
    }
    if (finishType != FinishByTime)
        return false;
    if (extraLaps == 0 || runTimeIsOver == 0) {
        // A passing at or past the limit, or the clock past it (the results finish the run).
        const qint64 limit = timeLimitMoment();
        return h.timestamp >= limit || clock.now() >= limit;
    }
    // Past the time limit, until the extra laps end: a passing after it may end them; one before
    // it may number its kart's laps after it again, or change the kart's last lap before it and
    // so the lap that finishes (a late pit passing leaves the kart no complete lap there).
    return timeLimitLap != nullptr;
}

int VexoRun::findHit(const RunHit &hit) const
{
    if (hits.isEmpty())
        return -1;
    auto same = [&hit](const RunHit *h) {
        return h->transponderId == hit.transponderId && h->laneId == hit.laneId;
    };
    // A passing after every other one (the usual case) ends where the search would, at the last.
    if (hits.last()->timestamp < hit.timestamp) {
        const RunHit *h = hits.last();
        return qAbs(h->timestamp - hit.timestamp) < 1000 && same(h) ? hits.size() - 1 : -1;
    }
    int lo = 0, hi = hits.size(), mid = 0;
    bool equal = false;
    for (;;) {
        mid = (lo + hi) / 2;
        const qint64 t = hits.at(mid)->timestamp;
        if (t == hit.timestamp) {
            equal = true;
            break;
        }
        if (lo == mid)
            break;
        if (t < hit.timestamp)
            lo = mid;
        else
            hi = mid;
    }
    if (equal) {
        for (int k = mid; k >= lo && hits.at(k)->timestamp == hit.timestamp; --k) {
            if (same(hits.at(k)))
                return k;
        }
        for (int k = mid + 1; k < hits.size() && hits.at(k)->timestamp == hit.timestamp; ++k) {
            if (same(hits.at(k)))
                return k;
        }
        return -1;
    }
    const RunHit *h = hits.at(lo);
    if (qAbs(h->timestamp - hit.timestamp) < 1000 && same(h))
        return lo;
    return -1;
}

qint64 VexoRun::newestPassingTs() const
{
    for (int k = hits.size() - 1; k >= 0; --k) {
        if (hits.at(k)->laneId >= 0)
            return hits.at(k)->timestamp;
    }
    return 0;
}

RunCompetitor *VexoRun::driverBeforeSwitch(const RunHit &hit) const
{
    // Of several switches past it, the first one's racer drove it then.
    RunCompetitor *driver = nullptr;
    qint64 first = std::numeric_limits<qint64>::max();
    for (RunCompetitor *c : qAsConst(competitors)) {
        const qint64 until = c->switches.until(hit.transponderId);
        if (until >= hit.timestamp && until < first) {
            first = until;
            driver = c;
        }
    }
    return driver && driver->transponderId != hit.transponderId ? driver : nullptr;
}

bool VexoRun::repeatsOneBefore(const RunHit &hit) const
{
    const int k = findHit(hit);
    // Earlier than every passing, it found the run's first: that one repeats it (taken out below).
    return k >= 0 && hits.at(k)->timestamp <= hit.timestamp;
}

void VexoRun::keepRepeat(const RunHit &hit)
{
    const auto at = std::lower_bound(repeatHits.begin(), repeatHits.end(), hit.timestamp,
                                     [](const RunHit *h, qint64 t) { return h->timestamp < t; });
    for (auto it = at; it != repeatHits.end() && (*it)->timestamp == hit.timestamp; ++it) {
        if ((*it)->transponderId == hit.transponderId && (*it)->laneId == hit.laneId)
            return; // the decoder's copy of one kept already
    }
    auto *kept = new RunHit(hit);
    kept->rejected = false;
    kept->isNew = false;
    kept->lapIds.clear();
    kept->competitorId = -1;
    repeatHits.insert(at, kept);
}

// A passing between a kept resend and the passing it repeated: fed in time the resend came
// after it and was taken. It comes in now, as one more passing of this call.
void VexoRun::takeBackRepeats(const RunHit &hit)
{
    const auto from = std::upper_bound(repeatHits.begin(), repeatHits.end(), hit.timestamp,
                                       [](qint64 t, const RunHit *h) { return t < h->timestamp; });
    QList<RunHit> back;
    for (auto it = from; it != repeatHits.end() && (*it)->timestamp - hit.timestamp < 1000;) {
        if (repeatsOneBefore(**it)) {
            ++it;
            continue;
        }
        back.append(**it);
        delete *it;
        it = repeatHits.erase(it);
    }
    if (back.isEmpty())
        return;
    const QScopedValueRollback<bool> noJournal(m_takingBack, true);
    RunLap *const hitLap = m_hitLap;
    continueHits(back);
    m_hitLap = hitLap;
}

void VexoRun::continueHits(QList<RunHit> &hitList)
{
    if (!batch) {
        processHits(hitList);
        return;
    }
    // One level deeper: processHits then keeps the change lists of the call that began the batch.
    ++m_depth;
    processHits(hitList);
    --m_depth;
}

void VexoRun::addHit(RunHit &hit)
{
    if (hit.transponderId == HitSpecial::IgnoredTransponder)
        return;
    const bool realLine = hit.laneId >= 0;
    if (hit.timestamp < year2000Ms() || hit.laneId == RunLine::Bad
        || hit.batteryVoltage == HitSpecial::RejectedBattery
        || (realLine && (hit.batteryVoltage < HitSpecial::MinBattery || hit.batteryVoltage > HitSpecial::MaxBattery))
        || (realLine && hit.timestamp < runOpenedTs)) {
        hit.rejected = true;
        return;
    }
    const int repeated = findHit(hit);
    if (repeated >= 0 && hits.at(repeated)->timestamp <= hit.timestamp) {
        hit.rejected = true;
        if (realLine && hits.at(repeated)->timestamp < hit.timestamp)
            keepRepeat(hit);
        return;
    }
    hit.isNew = true;
    const int prevIndex = hitInsertIndex(hit.timestamp);
    // The kart's passing of the line right after this one, less than a second on: fed in time it
    // came second and was refused as a resend of this one, so it leaves the run.
    RunHit *resent = nullptr;
    if (realLine && prevIndex + 1 < hits.size()) {
        RunHit *n = hits.at(prevIndex + 1);
        if (n->timestamp - hit.timestamp < 1000 && n->laneId == hit.laneId && n->transponderId == hit.transponderId)
            resent = n;
    }
    if (hit.hitId == -1)
        hit.hitId = ++hitCounter;
    auto *p = new RunHit(hit);
    hits.insert(prevIndex + 1, p);
    // A kept resend stored already is stored again as a passing of its laps, not a new one.
    if (fromArchive && p->dbId <= 0)
        newHits.append(p);

    if (!realLine) {
        processFlagHit(p, prevIndex);
        return;
    }
    const RunHit *prev = prevIndex >= 0 ? hits.at(prevIndex) : nullptr;
    if (waitFirstPassing && (runStartTs == 0 || runStartTs > p->timestamp) && prev) {
        if (p->matchesLaneMode(autoStartLane) && !(prev->flagState & HitFlag::Warmup)) {
            runStartTs = p->timestamp;
            state = Running;
        }
    }
    if (prev)
        p->flagState = prev->flagState;

    RunCompetitor *comp = nullptr;
    if (p->competitorId != -1) {
        comp = competitors.value(int(p->competitorId), nullptr);
        if (comp)
            comp->transponderId = p->transponderId;
    } else if ((comp = driverBeforeSwitch(*p))) {
        // Driven before its racer left the kart: that racer's, as fed in time.
    } else {
        for (RunCompetitor *c : qAsConst(competitors)) {
            if (c->transponderId == p->transponderId) {
                comp = c;
                break;
            }
        }
    }
    // Taken in just now: the flags were applied to its laps.
    const bool joining = !comp;
    if (!comp) {
        int cid = -1, carId = -1, pilotId = -1;
        bool found = false;
        for (const RunPresetCompetitor &pc : qAsConst(presetCompetitors)) {
            if (pc.transponderId == p->transponderId) {
                cid = pc.competitorId;
                pilotId = pc.pilotId;
                carId = pc.carId;
                found = true;
                break;
            }
        }
        if (!found) {
            for (const RunTeam &t : qAsConst(teams)) {
                if (t.transponderId == p->transponderId) {
                    cid = t.competitorId;
                    pilotId = t.pilotId;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            for (const RunPilot &pl : qAsConst(pilots)) {
                if (pl.transponderId == p->transponderId) {
                    cid = pl.pilotId;
                    found = true;
                    break;
                }
            }
        }
        if (!found && cars) {
            for (const RunCar &car : *cars) {
                if (car.transponderId == p->transponderId) {
                    carId = car.id;
                    for (const RunPresetCompetitor &pc : qAsConst(presetCompetitors)) {
                        if (pc.carId == carId) {
                            cid = pc.competitorId;
                            break;
                        }
                    }
                    break;
                }
            }
        }
        if (cid != -1 && cid <= nextTempCompetitorId)
            nextTempCompetitorId = cid - 1;
        comp = cid != -1 ? competitors.value(cid, nullptr) : nullptr;
        const bool known = comp != nullptr;
        if (!comp) {
            comp = new RunCompetitor(minimalLapTime, pitInAsLap, pitOutAsLap);
            comp->setMaps(cars, &presetCompetitors, &pilots, &teams);
            comp->setClock(&clock);
            comp->competitorId = cid;
            comp->carId = carId;
            comp->pilotId = pilotId;
        }

        if (!laps.isEmpty())
            comp->keyOffset = laps.last()->keyOffset;
        comp->finishFlagLap = finishFlagLap;
        comp->isReversed = reversed;
        comp->sectorsCount = countTaughtBefore(p->timestamp);
        comp->transponderId = p->transponderId;
        if (comp->competitorId == -1)
            comp->competitorId = takeTempCompetitorId();
        if (comp->competitorId <= nextTempCompetitorId)
            nextTempCompetitorId = comp->competitorId - 1;
        if (comp->competitorId < 0 && p->competitorId >= 0)
            comp->competitorId = int(p->competitorId);
        RunCompetitor *old = competitors.value(comp->competitorId, nullptr);
        if (old && old != comp) {
            if (!replaying && !fromArchive)
                journal(QStringLiteral("DELETINGCOMPETITOR:%1").arg(old->competitorId));
            dropCompetitorLaps(old);
            delete old;
        }
        competitors.insert(comp->competitorId, comp);
        forgetRaceOrder();
        comp->joiningFlags = true;
        // A racer taken back by its kart has laps the flags may change again (a red takes pit
        // laps out of the stops): taken flag by flag, as a finish starts new change lists and
        // so does the passing below.
        for (RunLap *l : qAsConst(laps)) {
            if (!l->isFlag())
                continue;
            comp->applyLap(l, runStartTs, batch);
            if (known)
                takeCompetitorChanges(comp);
        }
        comp->joiningFlags = false;
    }

    takeInto(comp, p, joining);
    if (resent)
        refuseResent(comp, resent, prevIndex);
}

void VexoRun::refuseResent(RunCompetitor *comp, RunHit *resent, int from)
{
    const int k = hits.indexOf(resent, qMax(0, from));
    if (k < 0)
        return;
    // Held by another racer (the transponder went to another kart): left as it is.
    for (const RunCompetitor *c : qAsConst(competitors)) {
        if (c != comp && c->holdsHit(resent))
            return;
    }
    // Still in the laps (this one was held off, or both lie the minimal lap time apart).
    const bool held = comp->holdsHit(resent);
    if (held) {
        if (!comp->takeOut(resent, runStartTs, batch))
            return;
        takeCompetitorChanges(comp);
        for (RunLap *l : qAsConst(comp->deletedLaps)) {
            if (l->runIndex >= 0)
                removeLapFromRun(l, -1, -1);
        }
        comp->deletedLaps.clear();
        if (m_hitLap && !comp->allLaps.contains(m_hitLap))
            m_hitLap = nullptr;
    }
    hits.removeAt(k);
    if (fromArchive) {
        removedHits.append(resent->hitId);
        newHits.removeAll(resent);
    }
    changedHits.removeAll(resent);
    // Kept as a resend (a passing fed between the two may take it in again); its stored row, if
    // any, went above: the copy is stored anew.
    RunHit copy(*resent);
    copy.hitId = -1;
    copy.dbId = -1;
    copy.storedLapIds.clear();
    keepRepeat(copy);
    // Laps that went may still list it.
    refusedHits.append(resent);
    if (held)
        takeAgainAfter(comp, resent);
}

void VexoRun::takeInto(RunCompetitor *comp, RunHit *p, bool joining)
{
    const int knownBefore = comp->sectorsCount;
    if (!comp->addHit(p, nextLapId, runStartTs, batch))
        return;
    takeCompetitorChanges(comp);
    QList<RunHit *> leftOut;
    if (!comp->leftOutHits.isEmpty()) {
        leftOut = comp->leftOutHits;
        // Laps the passings left out held alone leave the run.
        for (RunLap *l : qAsConst(comp->deletedLaps)) {
            if (l->runIndex >= 0)
                removeLapFromRun(l, -1, -1);
        }
        comp->deletedLaps.clear();
    }
    m_hitLap = joining ? nullptr : comp->lastLap;

    RunLap *last = comp->lastLap;
    if (last) {
        if (last->isReversed && !reversed) {
            for (RunLap *l : qAsConst(laps)) {
                if (l->isFlag())
                    continue;
                // Every lap's sectors are shown in the other order now.
                markLapUpdated(l);
                if (l->isReversed)
                    continue;
                l->isReversed = 1;
                l->sectorsCount = qMax(l->sectorsCount, last->sectorsCount);
                l->maxSector = 0;
                l->evaluate(nullptr);
                markLapUpdated(l);
            }
            for (RunCompetitor *c : qAsConst(competitors)) {
                if (!c->isReversed)
                    c->setReversed();
            }
            reversed = 1;
            rebuildLapPositions();
            // Evaluated again, a lap that holds passings of two laps may hold a sector more.
            for (const RunLap *l : qAsConst(laps)) {
                if (!l->isFlag())
                    sectorsCount = qMax(sectorsCount, l->sectorsCount);
            }
        }
        if (last->sectorsCount > sectorsCount)
            raiseSectorsCount(last->sectorsCount);
        comp->isReversed = reversed;
        // Not a count another kart's passing after this one taught (this one came in late): fed
        // in time the kart learns it at its first passing after that one.
        comp->sectorsCount = qMax(comp->sectorsCount, countTaughtBefore(p->timestamp));
        if (!trackConfigs.isEmpty() && (trackConfigId == -1 || last->hits.size() > trackConfigLines))
            detectTrackConfig(last);
    }
    if (comp->sectorsCount > knownBefore)
        comp->noteSectorsKnown(knownBefore, p->timestamp);
    if (RunLine::isSector(p->laneId)) {
        if (comp->noteSectorPassed(p, runStartTs, batch))
            takeCompetitorChanges(comp);
        teachSectorsFrom(p);
    }
    for (const RunHit *out : leftOut)
        takeAgainAfter(comp, out);
}

void VexoRun::takeAgainAfter(RunCompetitor *comp, const RunHit *out)
{
    // Passings of the kart on that line it left out for being within the minimal lap time of
    // the one left out now: fed in time, those no other one holds off are taken.
    QList<RunHit *> again;
    for (int k = hitInsertIndex(out->timestamp) + 1; k < hits.size() && hits.at(k)->timestamp - out->timestamp < comp->minimalLapTime; ++k) {
        RunHit *h = hits.at(k);
        if (h != out && h->timestamp > out->timestamp && h->laneId == out->laneId && h->transponderId == out->transponderId
            && !comp->holdsHit(h))
            again.append(h);
    }
    const QScopedValueRollback<RunLap *> hitLap(m_hitLap);
    for (RunHit *h : qAsConst(again)) {
        if (comp->holdsHit(h))
            continue;
        takeInto(comp, h, false);
        // Fed in time its lap came in before the laps ending at the same time that came in after
        // it, and each of those went in before it: it stands after them.
        int at = -1;
        for (int k = lapInsertIndex(h->timestamp, laps) + 1; at < 0 && k < laps.size() && laps.at(k)->timestamp == h->timestamp; ++k) {
            if (laps.at(k)->competitor == comp && !laps.at(k)->hits.isEmpty() && laps.at(k)->hits.last() == h)
                at = k;
        }
        const int from = at;
        while (at >= 0 && at + 1 < laps.size() && laps.at(at + 1)->timestamp == h->timestamp
               && !laps.at(at + 1)->hits.isEmpty() && laps.at(at + 1)->hits.last()->hitId > h->hitId) {
            laps.swapItemsAt(at, at + 1);
            ++at;
        }
        if (at != from) {
            renumberRunIndex(from);
            firstChangedLap = qMin(firstChangedLap, from);
        }
    }
}

// A sector passing earlier than any that taught the run its count: fed late, the other karts'
// passings since then came in not knowing it (fed in time, each knew it from its next one).
void VexoRun::teachSectorsFrom(const RunHit *hit)
{
    const int k = RunLine::sectorsCountShown(hit->laneId);
    if ((sectorsTaughtAt[k] && hit->timestamp >= sectorsTaughtAt[k]) || reversed)
        return;
    for (int j = 1; j <= k; ++j) {
        if (!sectorsTaughtAt[j] || hit->timestamp < sectorsTaughtAt[j])
            sectorsTaughtAt[j] = hit->timestamp;
    }
    for (RunCompetitor *c : qAsConst(competitors)) {
        if (c->competitorId != hit->competitorId && c->learnSectorsTaughtAt(k, hit->timestamp, runStartTs, batch))
            takeCompetitorChanges(c);
    }
}

void VexoRun::takeCompetitorChanges(RunCompetitor *c, bool raiseSectors)
{
    for (RunLap *l : qAsConst(c->newLaps)) {
        if (l->runIndex < 0)
            insertLap(l);
    }
    for (RunLap *l : qAsConst(c->updatedLaps)) {
        if (raiseSectors)
            sectorsPassedMax = qMax(sectorsPassedMax, l->sectorsPassed);
        const int at = l->runIndex;
        // A lap still in time order stays: moving it renumbers every later lap, which an edit
        // touching thousands of laps cannot afford.
        const bool inOrder = at >= 0 && at < laps.size() && laps.at(at) == l
            && (at == 0 || laps.at(at - 1)->timestamp < l->timestamp)
            && (at + 1 >= laps.size() || laps.at(at + 1)->timestamp >= l->timestamp);
        if (!inOrder && l->runIndex >= 0 && l->runIndex < laps.size() && laps.at(l->runIndex) == l) {
            const int from = l->runIndex;
            laps.removeAt(from);
            const int to = lapInsertIndex(l->timestamp, laps) + 1;
            laps.insert(to, l);
            const int low = qMin(from, to);
            renumberRunIndex(low);
            firstChangedLap = qMin(firstChangedLap, low);
        }
        markLapUpdated(l);
    }
    for (RunLap *l : qAsConst(c->refreshLaps))
        markLapRefresh(l);
    if (c->underWayMovedFrom != std::numeric_limits<qint64>::max()) {
        // Keys others reached while that lap ran were placed by its old number (under a
        // warm-up no counted lap stands for the kart's distance instead).
        firstChangedLap = qMin(firstChangedLap, lapInsertIndex(c->underWayMovedFrom, laps) + 1);
        m_sectorKeysFrom = qMin(m_sectorKeysFrom, c->underWayMovedFrom);
        c->underWayMovedFrom = std::numeric_limits<qint64>::max();
    }
    takeTouched(c);
}

void VexoRun::raiseSectorsCount(int count)
{
    sectorsCount = count;
    if (reversed) {
        // Reversed sectors are shown from the last one: one more moves every lap's sectors.
        for (RunLap *l : qAsConst(laps)) {
            if (!l->isFlag())
                markLapUpdated(l);
        }
    }
}

void VexoRun::dropCompetitorLaps(RunCompetitor *c)
{
    // The competitor is about to be destroyed with the laps it owns: no list of the run
    // may keep one of them.
    QSet<RunLap *> owned;
    for (RunLap *l : qAsConst(c->allLaps)) {
        if (l->competitor == c)
            owned.insert(l);
    }
    for (RunLap *l : qAsConst(c->removedLaps)) {
        if (l->competitor == c)
            owned.insert(l);
    }
    for (RunLap *l : qAsConst(lapsById)) {
        if (l->competitor == c)
            owned.insert(l);
    }
    if (owned.isEmpty())
        return;
    auto purge = [&owned](QList<RunLap *> &list) {
        list.erase(std::remove_if(list.begin(), list.end(), [&owned](RunLap *l) { return owned.contains(l); }),
                   list.end());
    };
    int lowest = laps.size();
    for (int k = 0; k < laps.size(); ++k) {
        if (owned.contains(laps.at(k))) {
            lowest = k;
            break;
        }
    }
    purge(laps);
    renumberRunIndex(lowest);
    firstChangedLap = qMin(firstChangedLap, lowest);
    purge(lapsById);
    purge(updatedLaps);
    purge(refreshLaps);
    purge(dbChangedLaps);
    purge(deletedLaps);
    purge(removedLaps);
    for (auto &b : bestSectorLaps) {
        if (owned.contains(b))
            b = nullptr;
    }
    for (RunCompetitor *other : qAsConst(competitors)) {
        if (other == c)
            continue;
        if (owned.contains(other->editShown.earliestTouched))
            other->editShown.earliestTouched = nullptr;
        purge(other->stints.avgChangedLaps);
        purge(other->stints.avgHolders);
        for (auto &erased : other->erasedKeys) {
            if (owned.contains(erased.second))
                erased.second = nullptr;
        }
        for (auto it = other->positions.begin(); it != other->positions.end(); ++it) {
            if (owned.contains(it->lap))
                it->lap = nullptr;
        }
    }
    if (leader == c)
        leader = nullptr;
}

// ---------------------------------------------------------------------------------------
// The lap pass

qint64 VexoRun::timeLimitMoment() const
{
    return runStartTs + qint64(finishParam) * 1000 + pausedTime();
}

RunLap *VexoRun::lapBefore(int index) const
{
    for (int k = index - 1; k >= 0; --k) {
        if (!laps.at(k)->has(RunLap::DELETED))
            return laps.at(k);
    }
    return nullptr;
}

void VexoRun::carryLapNumber(RunLap *lap, const RunLap *prev)
{
    // Every lap before it deleted: the race stands at no lap yet (not at what a deleted one held).
    lap->currentLapNum = prev ? prev->currentLapNum : 0;
    if (!lap->isPit() && lap->lapNum > lap->currentLapNum)
        lap->currentLapNum = lap->lapNum;
}

void VexoRun::carryFlags(int start)
{
    const int from = qMax(1, start >= 0 ? start : firstChangedLap);
    const RunLap *prev = lapBefore(qMin(from, int(laps.size())));
    // Karts whose laps were applied again: live, their stints follow once, after the walk
    // (a replay computes the stale ones after each passing or edit).
    QVarLengthArray<RunCompetitor *, 8> settled;
    auto note = [&settled](RunCompetitor *c) {
        if (c && std::find(settled.cbegin(), settled.cend(), c) == settled.cend())
            settled.append(c);
    };
    for (int idx = from; idx < laps.size(); ++idx) {
        RunLap *lap = laps.at(idx);
        if (lap->has(RunLap::DELETED)) {
            // A deleted lap shows the flags it lies under, as one deleted after they were shown
            // (a flag put in or taken out later too); it passes none on.
            const int flags = prev ? prev->intLapFlags : 0;
            if (lap->isReal() && flags != lap->intLapFlags) {
                lap->intLapFlags = flags;
                if (!batch)
                    markLapUpdated(lap);
            }
            continue;
        }
        if (lap->lapCommand == RunLine::Green) {
            const bool due = restartDue(lap, prev ? prev->intLapFlags : 0);
            if (due != bool(lap->forceRestart)) {
                // An open lap before it may move past it, laps after it leave the run: the
                // walk goes on from where it stands now.
                setRestart(lap, due);
                idx = lap->runIndex;
                prev = lapBefore(idx);
            }
        }
        const int flags = passFlagBits(lap, prev ? prev->intLapFlags : 0);
        if (flags != lap->intLapFlags) {
            if (settleFlagsOf(lap, flags))
                note(lap->competitor);
            // Live, the pass at the end of the call finds it carried: listed here.
            if (!batch)
                markLapUpdated(lap);
        } else if (lap->competitor && lap->isReal() && !lap->competitor->standsAsFlags(lap)) {
            // Its flags written by a flag's own walk over its kart's laps (past a finish flag,
            // a yellow under a red), which counts nothing again.
            settleFlagsOf(lap, flags, true);
            note(lap->competitor);
        }
        prev = lap;
    }
    if (!batch) {
        for (RunCompetitor *c : settled) {
            if (c->stints.stintsStale)
                c->computePilotIntervals(runStartTs);
        }
    }
}

bool VexoRun::restartDue(const RunLap *green, int prevFlags) const
{
    if (prevFlags & (RunLap::RED | RunLap::WARMUP))
        return true;
    if (!green->forceRestart)
        return false;
    // Not under a red or warm-up: it stays a restart unless a flag ended the red or warm-up
    // before it (a yellow ends a warm-up as it ends a red: the run's start stays at the green
    // either way). One whose red or warm-up was deleted stays (as that edit leaves it).
    for (int k = green->runIndex - 1; k >= 0; --k) {
        switch (laps.at(k)->lapCommand) {
        case RunLine::Red:
        case RunLine::Warmup: return false;
        case RunLine::Green: return true;
        default: break;
        }
    }
    return true;
}

// The laps after the green go on from those before the red, or open the run again, as the
// run fed in time gives them; so do the keys past it.
void VexoRun::setRestart(RunLap *green, bool restart)
{
    stintsChangedAll();
    m_ranking.flagsChanged();
    if (restart) {
        makeRestart(green, true);
        return;
    }
    const int at = green->runIndex;
    const int newOffset = at > 0 ? laps.at(at - 1)->keyOffset : 0;
    const int delta = newOffset - green->keyOffset;
    QJsonObject lapsToRemove;
    green->forceRestart = 0;
    for (RunCompetitor *c : qAsConst(competitors)) {
        c->newLaps.clear();
        c->updatedLaps.clear();
        c->refreshLaps.clear();
        c->deletedLaps.clear();
        c->dropRestart(green, runStartTs, batch);
        takeDroppedLaps(c, lapsToRemove);
    }
    green->keyOffset = newOffset;
    moveUnheldKeys(green, newOffset, delta);
    markLapUpdated(green);
}

// The flag laps and the laps no kart holds (deleted, or left without a competitor) after a
// green that became a restart or stopped being one take the keys the karts' laps took.
void VexoRun::moveUnheldKeys(const RunLap *green, int newOffset, int delta)
{
    bool past = false;
    for (int k = qMax(0, green->runIndex + 1); delta != 0 && k < laps.size(); ++k) {
        RunLap *l = laps.at(k);
        past = past || (l->isFlag() && l->forceRestart);
        if (!l->isFlag() && l->competitor && (!l->has(RunLap::DELETED) || l->competitor->allLaps.contains(l)))
            continue;
        const int offset = past ? l->keyOffset + delta : newOffset;
        if (offset != l->keyOffset && !l->isFlag())
            markLapUpdated(l);
        l->keyOffset = offset;
    }
}

// The green after a red that ended no red before it (a finish or time limit between them
// carries the red on); none when another flag comes first.
RunLap *VexoRun::greenEndingRed(const RunLap *red) const
{
    for (int k = red->runIndex + 1; k < laps.size(); ++k) {
        RunLap *l = laps.at(k);
        if (!l->isFlag() || l->lapCommand == RunLine::Finish || l->lapCommand == RunLine::TimeLimit)
            continue;
        if (l->lapCommand == RunLine::Green && !l->forceRestart && !l->has(RunLap::DELETED))
            return l;
        return nullptr;
    }
    return nullptr;
}

// The restart right after a green (a finish or time limit between them passed over); none when
// another flag comes first.
RunLap *VexoRun::restartAfterGreen(const RunLap *green) const
{
    for (int k = green->runIndex + 1; k < laps.size(); ++k) {
        RunLap *l = laps.at(k);
        if (!l->isFlag() || l->lapCommand == RunLine::Finish || l->lapCommand == RunLine::TimeLimit)
            continue;
        if (l->lapCommand == RunLine::Green && l->forceRestart && !l->has(RunLap::DELETED))
            return l;
        return nullptr;
    }
    return nullptr;
}

// The green made a restart: it goes on the restart's keys, and the laps past the next restart
// a restart higher, as a green fed under a red has them. applyNow: the karts take it at once;
// else (a red put in before a green that ended no red) they take it in their walk after the
// red, which numbers the laps from the green on its keys (on the old ones, laps far apart in
// time would share keys).
void VexoRun::makeRestart(RunLap *green, bool applyNow)
{
    const int at = green->runIndex;
    const int newOffset = (at > 0 ? laps.at(at - 1)->keyOffset : 0) + RunLap::RestartKeyStep;
    const int delta = newOffset - green->keyOffset;
    green->forceRestart = 1;
    green->currentLapNum = 0;
    green->lapNum = 0;
    green->keyOffset = newOffset;
    for (RunCompetitor *c : qAsConst(competitors)) {
        c->newLaps.clear();
        c->updatedLaps.clear();
        c->refreshLaps.clear();
        if (applyNow)
            c->applyLap(green, runStartTs, batch);
        c->moveKeysPastRestart(c->allLaps.indexOf(green) + 1, delta);
        if (applyNow)
            c->updateDistance();
        takeCompetitorChanges(c);
        if (applyNow)
            intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
    }
    moveUnheldKeys(green, newOffset, delta);
    markLapUpdated(green);
}

// A lap that comes out from under a red or warm-up, or goes under one, leaves or enters the
// counted laps and best lists as a lap fed in time order with those flags does.
bool VexoRun::settleFlagsOf(RunLap *lap, int flags, bool stale)
{
    const int was = lap->intLapFlags;
    lap->intLapFlags = flags;
    if ((!stale && !((was ^ flags) & (RunLap::RED | RunLap::WARMUP))) || !lap->competitor || !lap->isReal())
        return false;
    RunCompetitor *c = lap->competitor;
    c->newLaps.clear();
    c->updatedLaps.clear();
    c->refreshLaps.clear();
    c->applyLapFlags(lap, runStartTs, batch);
    // Its stints' averages read the counted laps.
    c->stintsChanged();
    takeCompetitorChanges(c);
    markLapUpdated(lap);
    return true;
}

// A replay computes the stints where the live run's call would have: the current pilot (that
// a new lap takes, and a pit entry's pending change reads) follows them.
void VexoRun::settleStints()
{
    m_pitChangesUndoneSettled = RunCompetitor::pitChangesUndoneCount();
    for (RunCompetitor *c : qAsConst(competitors)) {
        if (c->stints.stintsStale)
            c->computePilotIntervals(runStartTs);
    }
}

void VexoRun::processChangedLaps()
{
    // In a replay the pass lists no lap; where the live one began is noted (replayedLine), once
    // the flags are carried (which may move it).
    auto notePass = [this] {
        if (batch && replaying && firstChangedLap >= 0 && firstChangedLap < laps.size())
            m_passFrom = qMin(m_passFrom, laps.at(firstChangedLap)->timestamp);
    };
    // Keys let go with no lap listed (a kart's only lap, entered by hand, deleted): the others
    // there rank without it.
    auto keysLetGo = [this] {
        for (const RunCompetitor *c : qAsConst(competitors)) {
            if (!c->positionsToRank.isEmpty())
                return true;
        }
        return false;
    };
    // Carried before the pass: an edit or flag that listed no lap may still decide a green's
    // restart again (a green deleted leaves the next one under the red), as a replay's carry does.
    bool carried = false;
    if (updatedLaps.isEmpty() && !m_touchedLaps && !batch && !m_inOrderCall) {
        carryFlags();
        carried = true;
    }
    // A replay walks no lap for laps an edit touched either: it ranked no key before, and a
    // pass now would rank every one and take the run's first lap for where live began.
    if (updatedLaps.isEmpty() && (!m_touchedLaps || (batch && replaying)) && (batch || !keysLetGo())) {
        m_sectorKeysFrom = std::numeric_limits<qint64>::max();
        // A replay lists no lap (the live run would pass over the laps of this edit): the flags
        // at least are carried as that pass does.
        if (batch && replaying) {
            carryFlags();
            settleStints();
            m_ranking.settleKeys();
            // Live, a command that listed no lap (the flags carried included), touched none and
            // let no key go walked none (a flag deleted that moved no lap's flags): no pass
            // noted either.
            const int keys = m_ranking.keysToRankCount();
            if (m_listedInBatch || m_touchedLaps || keys > m_keysToRankAt)
                notePass();
            m_listedInBatch = false;
            m_touchedLaps = false;
            m_keysToRankAt = keys;
        }
        m_inOrderCall = false;
        return;
    }
    m_touchedLaps = false;
    m_listedInBatch = false;
    // A late passing (a lap it split or moved holds the flags of its old place), a flag or an
    // edit may put laps under a red or warm-up or take them out: carried and settled before the
    // ranking reads the counted laps and best lists, as a replay carries them. Passings that
    // all landed after every lap move no flags: nothing to do.
    if (!m_inOrderCall && !carried)
        carryFlags();
    m_inOrderCall = false;
    // The laps the pass walks may have other keys: their competitors' key order is looked at
    // again from there when it is next asked for.
    {
        const int from = qMax(0, firstChangedLap);
        const qint64 ts = from == 0 || laps.isEmpty() ? std::numeric_limits<qint64>::min()
                                                       : laps.at(qMin(from, int(laps.size()) - 1))->timestamp;
        for (RunCompetitor *c : qAsConst(competitors))
            c->keysDirtyFrom = qMin(c->keysDirtyFrom, ts);
    }
    const bool timed = finishType == FinishByTime && finishParam > 0 && runStartTs != 0;
    const qint64 limit = timed ? timeLimitMoment() : 0;
    // Nothing the ranking reads changes during the pass: each key is ranked once.
    m_ranking.beginPass();
    // The laps walked decide again whether a finish found due at one of them still is (that lap
    // deleted since, another kart ahead there): a restored run's pass does so too. One found
    // before them stands again.
    if (pendingFinish && firstChangedLap < laps.size()
        && pendingFinishFoundAt >= laps.at(qMax(0, firstChangedLap))->timestamp) {
        const qint64 from = laps.at(qMax(0, firstChangedLap))->timestamp;
        while (!m_finishesFound.isEmpty() && m_finishesFound.constLast().first >= from)
            m_finishesFound.removeLast();
        if (m_finishesFound.isEmpty()) {
            pendingFinish = 0;
        } else {
            pendingFinishFoundAt = m_finishesFound.constLast().first;
            pendingFinishTs = m_finishesFound.constLast().second;
        }
    }
    notePass();
    for (int idx = qMax(0, firstChangedLap); idx < laps.size(); ++idx) {
        RunLap *lap = laps.at(idx);
        // The laps walked are scattered over the heap: a few ahead are asked for early.
        if (idx + 4 < laps.size()) {
            const char *ahead = reinterpret_cast<const char *>(laps.at(idx + 4));
            for (size_t off = 0; off < size_t(RunLap::HotBytes); off += 64)
                __builtin_prefetch(ahead + off);
            __builtin_prefetch(ahead + RunLap::HotBytes - 1);
        }
        lap->runIndex = idx;
        ++lapsWalked;
        if (lap->has(RunLap::DELETED) || idx == 0) {
            // Not walked, but its kart's stints are reported (the run's first lap: a late pit
            // passing before every other one).
            if (lap->competitor)
                intervalsChanged = intervalsChanged || lap->competitor->stints.intervalsChanged;
            continue;
        }
        RunLap *prev = lapBefore(idx);
        // A lap's mark of being lapped follows the laps before it: sent when it moves.
        const int wasLapNum = lap->currentLapNum;
        carryLapNumber(lap, prev);
        const int flags = passFlagBits(lap, prev ? prev->intLapFlags : 0);
        if (flags != lap->intLapFlags) {
            if ((flags ^ lap->intLapFlags) & (RunLap::RED | RunLap::WARMUP))
                noteCountingMoved(lap);
            lap->intLapFlags = flags;
            markLapUpdated(lap);
        }
        if (lap->lapCommand == RunLine::TimeLimit) {
            lap->lapNum = 0;
            lap->transponderId = 0;
        }
        if (lap->competitor) {
            intervalsChanged = intervalsChanged || lap->competitor->stints.intervalsChanged;
            // Ranked once per pass, as seen from this lap.
            auto rankAt = [&](int key) {
                m_walkAt = idx;
                m_ranking.rankOnce(key);
                m_walkAt = -1;
            };
            // The lap's own entry at a key of its kart's ranking; null where another lap holds it.
            auto heldAt = [lap](int key) -> const RunLapPosition * {
                const RunCompetitor *c = lap->competitor;
                auto e = c->findPosition(key);
                return e != c->positions.constEnd() && e->lap == lap ? &*e : nullptr;
            };
            if (!lap->isPit()) {
                const int key = lap->positionKey();
                rankAt(key);
                // Its sector keys passed since then too: one no other kart holds is placed by
                // the distances then.
                if (lap->sectorsPassed > 0 && lap->timestamp >= m_sectorKeysFrom) {
                    for (int s = 1; s <= qMin(lap->sectorsPassed, int(RunLap::MaxSectors)); ++s) {
                        const int sk = lap->endKey() - 1000 + s;
                        const RunLapPosition *e = sk != key ? heldAt(sk) : nullptr;
                        if (e && e->timestamp >= m_sectorKeysFrom)
                            rankAt(sk);
                    }
                }
            } else if ((pitInAsLap || pitOutAsLap) && lap->isComplete && heldAt(lap->endKey())) {
                // A pit lap counted as a lap holds its key as well: one no track lap holds is
                // placed by the distances then only here.
                rankAt(lap->endKey());
            }
            // A pit lap counted as a lap (complete only then) is not placed as a track lap is,
            // yet it holds its key: at place 1 there it is the leader's lap as well.
            bool leads = false;
            if (lap->positionAtLap() == 1) {
                lap->currentLapNum = lap->lapNum;
                leads = true;
            } else if (lap->isPit() && lap->isComplete) {
                const RunLapPosition *e = heldAt(lap->endKey());
                leads = e && e->pos == 1;
            }
            if (leads && finishType == FinishByLaps && finishParam > 0 && lap->isComplete && lap->lapNum == finishParam
                && !(lap->intLapFlags & (RunLap::RED | RunLap::WARMUP)))
                finishFoundDue(lap->timestamp, lap->timestamp - 1);
        }
        if (lap->currentLapNum != wasLapNum)
            markLapUpdated(lap);
        if (timed && lap->timestamp >= limit) {
            if (extraLaps == 0) {
                if (runFinishTs != limit)
                    finishFoundDue(lap->timestamp, limit);
            } else if (runTimeIsOver == 0) {
                // Inserted once this pass and its payloads are out (a nested flag would
                // clear the change lists of this call).
                m_dueTimeLimit = limit;
            }
        }
    }
    m_ranking.endPass();
    m_sectorKeysFrom = std::numeric_limits<qint64>::max();
    // A key ranked late in the walk moved the lead at a key of a lap walked already (the
    // distances then decide where a restart left keys behind): the running lap numbers from
    // there on are carried again, as far as they move.
    if (m_leadMovedFrom >= 0) {
        const int from = m_leadMovedFrom, to = m_leadMovedTo;
        m_leadMovedFrom = m_leadMovedTo = -1;
        RunLap *prev = lapBefore(from);
        for (int idx = from; idx < laps.size(); ++idx) {
            RunLap *lap = laps.at(idx);
            ++lapsWalked;
            if (lap->has(RunLap::DELETED))
                continue;
            if (idx > 0) {
                const int was = lap->currentLapNum;
                carryLapNumber(lap, prev);
                if (lap->competitor && lap->positionAtLap() == 1)
                    lap->currentLapNum = lap->lapNum;
                if (lap->currentLapNum != was)
                    markLapUpdated(lap);
                else if (idx > to)
                    break;
            }
            prev = lap;
        }
    }
    // After the walk: the keys it ranked hold their changes already, and the laps marked here
    // do not move where it started.
    m_ranking.recountAfterPass();
}

void VexoRun::finishFoundDue(qint64 at, qint64 ts)
{
    if (!pendingFinish)
        m_finishesFound.clear();
    pendingFinish = autoFinish;
    pendingFinishTs = ts;
    pendingFinishFoundAt = at;
    // The laps past a time limit all find the same finish: the first of them stands for all.
    if (autoFinish && (m_finishesFound.isEmpty() || m_finishesFound.constLast().second != ts))
        m_finishesFound.append({at, ts});
}

void VexoRun::rebuildAfterBatch()
{
    stintsChangedAll();
    clearLapMarks();
    for (RunLap *l : qAsConst(laps))
        markLapUpdated(l);
    m_allLapsMarked = true;
    firstChangedLap = 0;
    for (RunCompetitor *c : qAsConst(competitors))
        c->computePilotIntervals(runStartTs);
    processChangedLaps();
}

// ---------------------------------------------------------------------------------------
// Flags

void VexoRun::applyFlagToCompetitors(RunLap *flagLap)
{
    for (RunCompetitor *c : qAsConst(competitors)) {
        c->newLaps.clear();
        c->updatedLaps.clear();
        c->refreshLaps.clear();
        c->applyLap(flagLap, runStartTs, batch);
        // A restart may have split a lap open across it: a new lap, the other moved in time.
        takeCompetitorChanges(c);
        // Its stints may change with the flag though no lap of it is walked after it.
        intervalsChanged = intervalsChanged || c->stints.intervalsChanged;
    }
}

void VexoRun::processFlagHit(RunHit *p, int prevIndex)
{
    stintsChangedAll();
    m_ranking.flagsChanged();
    const int code = p->laneId;
    const int pos = lapInsertIndex(p->timestamp, laps);
    if (code == RunLine::Warmup && pos >= 0)
        return;
    p->transponderId = -1;
    auto *lap = new RunLap;
    lap->lapCommand = code;
    if (!p->lapIds.isEmpty()) {
        lap->lapId = p->lapIds.first();
        if (nextLapId <= lap->lapId)
            nextLapId = lap->lapId + 1;
    } else {
        lap->lapId = nextLapId++;
    }
    lap->addPassing(p);
    insertLap(lap);
    int prevFlags = 0;
    if (pos >= 0) {
        lap->keyOffset = laps.at(pos)->keyOffset;
        prevFlags = laps.at(pos)->intLapFlags;
    }
    markLapUpdated(lap);

    auto setFollowingHits = [this, p](int bits) {
        int k = hits.indexOf(p) + 1;
        for (; k < hits.size() && hits.at(k)->laneId >= 0; ++k)
            hits.at(k)->flagState = bits;
    };
    auto insertPause = [this, lap]() {
        pauseLaps.insert(lapInsertIndex(lap->timestamp, pauseLaps) + 1, lap);
    };
    auto startFromLaps = [this, lap]() {
        for (int k = lap->runIndex + 1; k < laps.size(); ++k) {
            if (laps.at(k)->matchesLaneMode(autoStartLane))
                return laps.at(k)->lapStartTimestamp;
        }
        return qint64(-1);
    };

    switch (code) {
    case RunLine::TimeLimit:
        timeLimitLap = lap;
        lap->lapNum = 0;
        runTimeIsOver = p->timestamp;
        if (pos >= 0)
            lap->intLapFlags = prevFlags;
        if (prevIndex >= 0 && prevIndex < hits.size())
            p->flagState = hits.at(prevIndex)->flagState;
        break;
    case RunLine::Finish:
        if (finishFlagLap) {
            RunLap *old = finishFlagLap;
            if (!old->hits.isEmpty()) {
                RunHit *oldHit = old->hits.first();
                const int hi = hits.indexOf(oldHit);
                if (hi >= 0) {
                    if (fromArchive) {
                        removedHits.append(oldHit->hitId);
                        newHits.removeAll(oldHit);
                    }
                    hits.removeAt(hi);
                    delete oldHit;
                }
            }
            for (RunCompetitor *c : qAsConst(competitors)) {
                c->clearFinish(old, runStartTs, batch);
                c->allLaps.removeAll(old);
                for (RunLap *l : qAsConst(c->refreshLaps))
                    markLapRefresh(l);
            }
            old->hits.clear();
            removeLapFromLaps(old);
            removedLaps.append(old);
            deletedLaps.append(old);
        }
        state = FinishedState;
        runFinishTs = p->timestamp;
        finishFlagLap = lap;
        lap->intLapFlags = flagLapBits(RunLine::Finish, prevFlags);
        p->flagState |= HitFlag::FinishPassed;
        markLapUpdated(lap);
        break;
    case RunLine::Red:
        lap->intLapFlags = RunLap::RED;
        p->flagState = HitFlag::Red;
        insertPause();
        for (int k = lap->runIndex + 1; k < laps.size(); ++k) {
            RunLap *l = laps.at(k);
            if (l->isFlag())
                break;
            const RunCompetitor::LapShown before = l->competitor ? l->competitor->shownOf(l) : RunCompetitor::LapShown();
            const int flagsBefore = l->intLapFlags;
            l->intLapFlags = (l->intLapFlags & ~RunLap::FINISH) | RunLap::RED;
            if (!l->competitor && l->intLapFlags != flagsBefore)
                markLapUpdated(l); // a lap left without its competitor
            if (l->competitor) {
                l->competitor->updatedLaps.clear();
                l->competitor->refreshLaps.clear();
                l->competitor->applyLap(l, runStartTs, batch);
                takeCompetitorChanges(l->competitor);
                // Flagged and taken off the best lists: the flag's own pass lists only what changes.
                if (!(l->competitor->shownOf(l) == before))
                    markLapUpdated(l);
            }
        }
        break;
    case RunLine::Yellow:
        // As the lap pass gives them: a replay runs that pass only at its end, and the laps
        // after the flag copy its bits before that.
        lap->intLapFlags = flagLapBits(RunLine::Yellow, prevFlags);
        p->flagState = HitFlag::Yellow;
        break;
    case RunLine::Green: {
        setFollowingHits(HitFlag::Green);
        auto determineStart = [&]() {
            runStartTs = p->timestamp;
            if (waitFirstPassing) {
                const qint64 s = startFromLaps();
                runStartTs = s >= 0 ? s : 0;
            }
        };
        if (state == NotStarted || state == Waiting) {
            const qint64 before = runStartTs;
            state = Running;
            runStartTs = p->timestamp;
            if (waitFirstPassing) {
                const qint64 s = startFromLaps();
                runStartTs = s >= 0 ? s : before;
                if (runStartTs == 0)
                    state = Waiting;
            }
        }
        lap->intLapFlags = flagLapBits(RunLine::Green, prevFlags);
        if (prevFlags & (RunLap::RED | RunLap::WARMUP)) {
            lap->forceRestart = 1;
            lap->currentLapNum = 0;
            lap->lapNum = 0;
            lap->keyOffset += RunLap::RestartKeyStep;
            if (prevFlags & RunLap::WARMUP)
                determineStart();
        }
        p->flagState = HitFlag::Green;
        insertPause();
        break;
    }
    case RunLine::Warmup:
        lap->intLapFlags = flagLapBits(RunLine::Warmup, prevFlags);
        lap->currentLapNum = 0;
        lap->lapNum = 0;
        p->flagState = HitFlag::Warmup;
        break;
    default:
        break;
    }
    if (code == RunLine::Red || code == RunLine::Yellow || code == RunLine::Warmup) {
        int b = code == RunLine::Red ? HitFlag::Red : (code == RunLine::Yellow ? HitFlag::Yellow : HitFlag::Warmup);
        const int pi = hits.indexOf(p);
        if (pi > 0)
            b |= hits.at(pi - 1)->flagState & HitFlag::FinishPassed;
        p->flagState = b;
        setFollowingHits(b);
    }
    if (code == RunLine::Red) {
        if (RunLap *green = greenEndingRed(lap))
            makeRestart(green, false);
    }
    applyFlagToCompetitors(lap);
    // A green put in under a red ends it: the restart that ended the red after it is a plain
    // green now, as fed after this one (left a restart, it shared this one's keys, and its laps
    // were numbered from nothing before it).
    if (code == RunLine::Green && lap->forceRestart) {
        if (RunLap *later = restartAfterGreen(lap))
            setRestart(later, false);
    }
}

void VexoRun::insertFlag(qint64 timestamp, int code, int transponderId)
{
    stintsChangedAll();
    qint64 t = timestamp;
    if (t == -1) {
        t = clock.now();
        if (!hits.isEmpty() && t <= hits.last()->timestamp)
            t = hits.last()->timestamp + 1;
    }
    if (journalOpen())
        journal(QStringLiteral("INSERTFLAG:%1,%2").arg(t).arg(code));
    if (code == RunLine::Finish)
        finishFlagGiven();
    RunHit h;
    h.timestamp = t;
    h.laneId = code;
    if (code >= 0) {
        h.transponderId = transponderId;
        h.batteryVoltage = 3000;
        h.manual = true;
    }
    if (m_depth == 0)
        clearLapMarks();
    // A passing put in by hand behind the run's laps moves its kart's distance from then on
    // (a pit lap moved, counted as a lap): sector keys reached since then may rank otherwise.
    if (code >= 0 && !laps.isEmpty() && t < laps.last()->timestamp)
        m_sectorKeysFrom = qMin(m_sectorKeysFrom, t);
    QList<RunHit> list{h};
    processHits(list);
}

void VexoRun::finishFlagGiven()
{
    // The run stands finished as given; set again, the rule finishes only by hand.
    finishType = FinishNone;
    autoFinish = 0;
}

void VexoRun::finishRun(qint64 timestamp)
{
    stintsChangedAll();
    qint64 t = timestamp;
    if (t == -1)
        t = laps.isEmpty() ? clock.now() : laps.last()->timestamp + 1;
    if (runFinishTs != t) {
        RunHit h;
        h.timestamp = t;
        h.laneId = RunLine::Finish;
        QList<RunHit> list{h};
        processHits(list);
    }
    if (plugin) {
        QJsonObject o;
        o.insert(QStringLiteral("fromArchive"), fromArchive);
        emitEvent(RunEvent::runFinished(), o);
    }
}

void VexoRun::finishByHand(qint64 timestamp)
{
    // Its passing line is the one an automatic finish writes: a replay learns from this line
    // that automatic finishing is off (the rule set again after the finish is deleted).
    if (autoFinish && journalOpen())
        journal(QStringLiteral("SETAUTOFINISH:0"));
    autoFinish = 0;
    finishRun(timestamp);
}

void VexoRun::finishRuleSet(const FinishRule &before)
{
    // A finish found due under the rule before is none under this one.
    if (!(finishRule() == before))
        pendingFinish = 0;
}

void VexoRun::setFinishParams(const QJsonObject &params)
{
    stintsChangedAll();
    const FinishRule before = finishRule();
    if (journalOpen())
        journal(QStringLiteral("SETFINISHPARAMS:") + compactJson(params));
    if (params.contains(QStringLiteral("useAutoFinish"))) {
        const QString mode = params.value(QStringLiteral("useAutoFinish")).toString();
        const int param = params.value(QStringLiteral("autoFinishParam")).toInt(0);
        if (mode == QLatin1String("LAPS")) {
            finishType = FinishByLaps;
            finishParam = param;
        } else if (mode == QLatin1String("TIME")) {
            finishType = FinishByTime;
            finishParam = param;
        } else {
            finishType = FinishNone;
            finishParam = 0;
        }
    } else if (params.contains(QStringLiteral("autoFinishParam"))) {
        finishParam = params.value(QStringLiteral("autoFinishParam")).toInt(0);
    }
    finishRuleSet(before);
    if (params.contains(QStringLiteral("trackConfigId"))) {
        requestedTrackConfigId = params.value(QStringLiteral("trackConfigId")).toInt(-1);
        if (!trackConfigDetected)
            trackConfigId = requestedTrackConfigId;
    }
    if (params.contains(QStringLiteral("waitFirstPassing"))) {
        waitFirstPassing = params.value(QStringLiteral("waitFirstPassing")).toBool();
        if (waitFirstPassing && runStartTs != 0) {
            runStartTs = 0;
            for (const RunLap *l : qAsConst(lapsById)) {
                if (l->matchesLaneMode(autoStartLane)) {
                    runStartTs = l->lapStartTimestamp;
                    break;
                }
            }
        }
    }
}

void VexoRun::computeFinishLap()
{
    qint64 highest = 0;
    if (timeLimitLap && timeLimitLap->runIndex >= 0) {
        QSet<RunCompetitor *> met;
        for (int k = timeLimitLap->runIndex - 1; k >= 0 && met.size() < competitors.size(); --k) {
            RunLap *l = laps.at(k);
            // A deleted lap keeps the number it had, and one not complete (a sector passed, a pit
            // lap not counted) has none yet: the kart stands at its complete lap before it.
            if (!l->competitor || l->isFlag() || l->has(RunLap::DELETED) || !l->isComplete
                || met.contains(l->competitor))
                continue;
            met.insert(l->competitor);
            highest = qMax(highest, l->lapNum + l->competitor->penaltyValue(PenaltyType::laps()));
        }
    }
    finishLap = highest + extraLaps;
}

int VexoRun::pausedTime() const
{
    qint64 total = 0;
    bool open = false;
    qint64 start = 0;
    for (int k = 1; k < pauseLaps.size(); ++k) {
        const RunLap *l = pauseLaps.at(k);
        if (l->lapCommand == RunLine::Red) {
            if (!open) {
                open = true;
                start = l->timestamp;
            }
        } else if (l->lapCommand == RunLine::Green && open) {
            total += l->timestamp - start;
            open = false;
        }
    }
    if (open)
        total += clock.now() - start;
    return int(total);
}

int VexoRun::flagStatus() const
{
    if (laps.isEmpty())
        return 0;
    const int f = laps.last()->intLapFlags;
    if (f & RunLap::FINISH)
        return 3;
    if (f & RunLap::GREEN)
        return 0;
    if (f & RunLap::YELLOW)
        return 1;
    if (f & RunLap::RED)
        return 2;
    if (f & RunLap::WARMUP)
        return 4;
    return 0;
}

bool VexoRun::allCompetitorsFinished() const
{
    int finished = 0;
    for (const RunCompetitor *c : competitors) {
        if (c->state() == RunCompetitor::Finished)
            ++finished;
    }
    return finished == competitors.size();
}

bool VexoRun::hasPassings() const
{
    for (const RunHit *h : hits) {
        if (h->laneId >= 0)
            return true;
    }
    return false;
}

qint64 VexoRun::lastPassingTimestamp() const
{
    for (int k = hits.size() - 1; k >= 0; --k) {
        if (hits.at(k)->laneId >= 0)
            return hits.at(k)->timestamp;
    }
    return 0;
}


QJsonObject VexoRun::currentRunInfo()
{
    const QJsonObject info = runInfoJson(true);
    if (timeFinishDone) {
        timeFinishDone = 0;
        lapsJson(1, true);
    }
    return info;
}

// ---------------------------------------------------------------------------------------
// What the payloads ask of the run

void VexoRun::timeLimitReached(qint64 ts)
{
    const OwnLinesInMove own(this);
    if (extraLaps == 0) {
        if (runFinishTs != ts) {
            finishRun(ts);
            timeFinishDone = 1;
        }
    } else if (runTimeIsOver == 0) {
        insertFlag(ts, RunLine::TimeLimit, 0);
    }
}

void VexoRun::lapsUpdateBegins(bool fullList)
{
    if (!fullList) {
        takeAvgChanges();
        return;
    }
    // The full list carries every average and position.
    for (RunCompetitor *c : qAsConst(competitors)) {
        c->stints.avgChangedLaps.clear();
        c->erasedKeys = {};
        takeHeadChanges(c, false);
    }
}
