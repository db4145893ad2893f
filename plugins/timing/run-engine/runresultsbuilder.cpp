#include "runresultsbuilder.h"

#include "hoptrace.h"
#include "lapvaneclock.h"
#include "runcompetitor.h"
#include "runevents.h"
#include "runfields.h"
#include "runresultsowner.h"
#include "timingpluginlink.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace {
// A lap's best-lap mark among its best-sector marks (which are sector indexes).
constexpr int BestLapMark = std::numeric_limits<int>::min();
} // namespace

// ---------------------------------------------------------------------------------------
// Results and standings

namespace {
qint64 lapsKey(const RunCompetitor *c)
{
    return qint64(c->distance) + 1000 * c->penaltyValue(PenaltyType::laps());
}

qint64 positionTime(const RunCompetitor *c, int key)
{
    auto it = c->findPosition(key);
    return it == c->positions.constEnd() ? 0 : it->timestamp;
}

qint64 effectiveTime(const RunCompetitor *c)
{
    const qint64 ttp = c->penaltyValue(PenaltyType::totalTime());
    const qint64 adjusted = positionTime(c, c->distance);
    if (c->rawDistance != c->distance)
        return adjusted + ttp - (positionTime(c, c->rawDistance) - adjusted);
    return adjusted + ttp;
}

// What the race order compares, read once per competitor: effectiveTime's look-ups only for
// those level on distance.
struct RaceKey {
    RunCompetitor *c;
    qint64 laps;
    qint64 ts;
    mutable qint64 eff;
    mutable bool effDone;
    qint64 effective() const
    {
        if (!effDone) {
            eff = effectiveTime(c);
            effDone = true;
        }
        return eff;
    }
};

RaceKey raceKey(RunCompetitor *c)
{
    return {c, lapsKey(c), c->distanceTimestamp, 0, false};
}

// The race order: distance, then time.
bool raceBefore(const RaceKey &x, const RaceKey &y)
{
    const RunCompetitor *a = x.c, *b = y.c;
    if (x.laps != y.laps)
        return x.laps > y.laps;
    const qint64 ta = x.ts, tb = y.ts;
    if ((ta == 0) != (tb == 0))
        return ta != 0;
    if (ta == tb) {
        if ((a->lastLap != nullptr) != (b->lastLap != nullptr))
            return a->lastLap != nullptr;
        if (!a->lastLap) {
            if (a->startPos != b->startPos)
                return a->startPos < b->startPos;
            return a->competitorId > b->competitorId;
        }
    }
    return x.effective() < y.effective();
}

// The same, with those level in map order (as a stable sort from map order leaves them).
bool raceBeforeInMapOrder(const RaceKey &x, const RaceKey &y)
{
    return raceBefore(x, y) || (!raceBefore(y, x) && x.c->raceMapIndex < y.c->raceMapIndex);
}

// The race order of competitors given in map order (those level keep that order). seenTimes:
// the effective time settleGaps last saw stands while what it was worked out from does (its
// position entries lie far apart late in a long run); check: worked out again and compared.
void sortRace(QList<RunCompetitor *> &race, bool seenTimes, bool check)
{
    QVarLengthArray<RaceKey, 128> rk;
    for (RunCompetitor *c : qAsConst(race)) {
        RaceKey k = raceKey(c);
        const RunCompetitor::RaceSeen &s = c->raceSeen;
        if (seenTimes && s.effDone && s.distance == c->distance && s.rawDistance == c->rawDistance
            && s.ts == c->distanceTimestamp && s.ttp == c->penaltyValue(PenaltyType::totalTime())) {
            if (check && s.eff != effectiveTime(c))
                qFatal("results: competitor %d kept an effective time that changed", c->competitorId);
            k.eff = s.eff;
            k.effDone = true;
        }
        rk.append(k);
    }
    std::stable_sort(rk.begin(), rk.end(), raceBefore);
    for (int i = 0; i < rk.size(); ++i)
        race[i] = rk[i].c;
}

// The race order (sortRace) and the qualifying order (best laps).
void sortByKeys(QList<RunCompetitor *> &race, QList<RunCompetitor *> &qual, bool seenTimes, bool check)
{
    sortRace(race, seenTimes, check);

    // The best lap times with their penalties (kept in rowLaps: the laps lie far apart late in a
    // long run); the rest of the best lists is read only where those are level.
    struct QualKey {
        RunCompetitor *c;
        qint64 penalty;
        bool best;
        qint64 bestTime;
    };
    QVarLengthArray<QualKey, 128> qk;
    for (RunCompetitor *c : qAsConst(qual)) {
        const bool best = c->rowLaps.best;
        const qint64 penalty = best ? c->penaltyValue(PenaltyType::bestLapTime()) : 0;
        qk.append({c, penalty, best, best ? c->rowLaps.bestLapTime + penalty : 0});
    }
    std::stable_sort(qk.begin(), qk.end(), [](const QualKey &x, const QualKey &y) {
        const RunCompetitor *a = x.c, *b = y.c;
        const bool ba = x.best, bb = y.best;
        if (ba != bb)
            return ba;
        if (ba && x.bestTime != y.bestTime)
            return x.bestTime < y.bestTime;
        if (!ba) {
            const int ca = a->countedLaps.size(), cb = b->countedLaps.size();
            if (ca != cb)
                return ca > cb;
            if (ca != 0) {
                if (a->distance != b->distance)
                    return a->distance > b->distance;
                return a->countedLaps.last()->timestamp < b->countedLaps.last()->timestamp;
            }
            return a->startPos < b->startPos;
        }
        const int n = qMin(a->best.laps().size(), b->best.laps().size());
        for (int k = 0; k < n; ++k) {
            const qint64 ta = a->best.laps().at(k)->lapTime + x.penalty, tb = b->best.laps().at(k)->lapTime + y.penalty;
            if (ta != tb)
                return ta < tb;
        }
        return a->best.laps().at(n - 1)->timestamp < b->best.laps().at(n - 1)->timestamp;
    });
    for (int i = 0; i < qk.size(); ++i)
        qual[i] = qk[i].c;
}

void movePenalised(QList<RunCompetitor *> &list, RunCompetitor *c, qint64 p)
{
    const int j = list.indexOf(c);
    if (j < 0)
        return;
    const int to = int(qBound<qint64>(0, j + p, list.size() - 1));
    list.move(j, to);
}
} // namespace

namespace {
// Progress keys and times (penalties added) of a competitor and its reference: the gap value.
qint64 gapOf(qint64 kc, qint64 tc, qint64 kr, qint64 tr, int sectorsPassedMax)
{
    if (kc == kr)
        return tc - tr;
    qint64 d = kr - kc;
    if (d < 1000) {
        const int n = sectorsPassedMax;
        if (n == 0)
            return 0;
        if (d > 900)
            d = n - ((1000 - d) % n);
        return d * -100000;
    }
    if (d < 1000000)
        return -(d / 1000);
    return 0;
}
}

qint64 RunResultsBuilder::gapValue(const RunCompetitor *c, const RunCompetitor *ref) const
{
    return gapOf(lapsKey(c), c->distanceTimestamp + c->penaltyValue(PenaltyType::totalTime()), lapsKey(ref),
                 ref->distanceTimestamp + ref->penaltyValue(PenaltyType::totalTime()), m_run.sectorsPassedMax);
}

namespace {
// The race differences of the competitor at place i of a race order: its gaps worked out when
// worked, kept otherwise; a whole-lap difference overwrites them in any case.
template<typename List>
void setRaceGapsAt(const RunResultsBuilder &run, const List &race, int i, bool worked)
{
    RunCompetitor *c = race[i];
    if (i == 0) {
        c->raceDiff = 0;
        c->raceGap = 0;
        return;
    }
    const qint64 key = lapsKey(c);
    if (worked)
        c->raceDiff = run.gapValue(c, race[0]);
    qint64 d = lapsKey(race[0]) - key;
    if (d >= 1000000)
        d = 0;
    if (d >= 1000)
        c->raceDiff = -(d / 1000);
    if (worked)
        c->raceGap = run.gapValue(c, race[i - 1]);
    d = lapsKey(race[i - 1]) - key;
    if (d > 1000000)
        d = 0;
    if (d > 1000)
        c->raceGap = -(d / 1000);
}

// The same for every place: the gaps worked out for the competitors `work` names.
template<typename List, typename Work>
void setRaceGaps(const RunResultsBuilder &run, const List &race, Work work)
{
    for (int i = 0; i < race.size(); ++i)
        setRaceGapsAt(run, race, i, i > 0 && work(race[i]));
}
} // namespace

void RunResultsBuilder::settleGaps(int work, bool all, bool fresh)
{
    if (m_raceOrderKept && !fresh && !all && m_run.competitors.size() == m_raceKeptCount) {
        settleKeptOrder(work);
        return;
    }
    // The field sorted again from the order of the last call when it holds the same
    // competitors (nearly in order already), else from map order. Those level in the race order
    // keep map order, as sortRace leaves them.
    int n = 0;
    bool same = keepRaceOrder;
    QSet<int> transponders;
    bool oneEach = true;
    for (RunCompetitor *c : qAsConst(m_run.competitors)) {
        c->raceKeyLog = keepRaceOrder ? &m_raceKeyLog : nullptr;
        c->raceKeyLogged = false;
        if (c->removed)
            continue;
        same = same && c->raceSlot >= 0 && c->raceSlot < m_raceOrder.size() && m_raceOrder.at(c->raceSlot) == c;
        c->raceMapIndex = n++;
        if (oneEach && keepRaceOrder && c->transponderId > 0) {
            oneEach = !transponders.contains(c->transponderId);
            transponders.insert(c->transponderId);
        }
    }
    m_raceKeyLog.clear();
    same = same && n == m_raceOrder.size();
    if (!same) {
        m_raceOrder.clear();
        for (RunCompetitor *c : qAsConst(m_run.competitors)) {
            if (!c->removed)
                m_raceOrder.append(c);
        }
    }
    QVarLengthArray<RaceKey, 128> rk;
    for (RunCompetitor *c : qAsConst(m_raceOrder))
        rk.append(raceKey(c));
    const auto before = raceBeforeInMapOrder;
    if (same) {
        for (int i = 1; i < rk.size(); ++i) {
            if (!before(rk[i], rk[i - 1]))
                continue;
            const RaceKey moved = rk[i];
            int j = i;
            for (; j > 0 && before(moved, rk[j - 1]); --j)
                rk[j] = rk[j - 1];
            rk[j] = moved;
        }
    } else {
        std::stable_sort(rk.begin(), rk.end(), raceBefore);
    }
    for (int i = 0; i < rk.size(); ++i) {
        RunCompetitor *c = rk[i].c;
        m_raceOrder[i] = c;
        c->raceSlot = i;
        c->raceSeen = {c->distance, c->rawDistance, rk[i].laps, rk[i].ts,
                       c->penaltyValue(PenaltyType::totalTime()), rk[i].eff, rk[i].effDone};
    }
    // Kept while one competitor at most holds each transponder: a passing then moves (and
    // works out) the competitors it notes only.
    m_raceOrderKept = keepRaceOrder && oneEach;
    m_raceKeptCount = m_run.competitors.size();
    setRaceGaps(*this, m_raceOrder, [work, all](const RunCompetitor *c) { return all || c->transponderId == work; });
}

void RunResultsBuilder::settleKeptOrder(int work)
{
    // The competitors a passing moved (nearly always its own kart) take their new places; the
    // others keep theirs, and what the race order compares of them is what the last call saw.
    QVector<RunCompetitor *> &order = m_raceOrder;
    const int n = order.size();
    if (n == 0) {
        m_raceKeyLog.clear();
        return;
    }
    const RunCompetitor *oldFirst = order.first();
    const qint64 oldFirstLaps = oldFirst->raceSeen.laps;
    const auto seenKey = [](RunCompetitor *c) {
        const RunCompetitor::RaceSeen &s = c->raceSeen;
        return RaceKey{c, s.laps, s.ts, s.eff, s.effDone};
    };
    const auto remember = [](const RaceKey &k) {
        if (k.effDone && !k.c->raceSeen.effDone) {
            k.c->raceSeen.eff = k.eff;
            k.c->raceSeen.effDone = true;
        }
    };
    const auto before = [&remember](const RaceKey &x, const RaceKey &y) {
        const bool b = raceBeforeInMapOrder(x, y);
        remember(x);
        remember(y);
        return b;
    };
    int lo = n, hi = -1;
    for (RunCompetitor *c : qAsConst(m_raceKeyLog)) {
        c->raceKeyLogged = false;
        if (c->removed)
            continue;
        RunCompetitor::RaceSeen &s = c->raceSeen;
        const qint64 ttp = c->penaltyValue(PenaltyType::totalTime());
        // Its effective time stands while what it is worked out from does (not for the kart
        // passing: its times moved).
        const bool effKept = s.effDone && c->transponderId != work && s.distance == c->distance
            && s.rawDistance == c->rawDistance && s.ts == c->distanceTimestamp && s.ttp == ttp;
        s = {c->distance, c->rawDistance, lapsKey(c), c->distanceTimestamp, ttp, effKept ? s.eff : 0, effKept};
        const RaceKey k = seenKey(c);
        const int from = c->raceSlot;
        int to = from;
        while (to > 0) {
            const RaceKey ahead = seenKey(order[to - 1]);
            if (!before(k, ahead))
                break;
            order[to] = ahead.c;
            ahead.c->raceSlot = to;
            --to;
        }
        // Down as far as it fell (a passing can leave its kart with less distance than before),
        // when it did not move up.
        const bool movedUp = to != from;
        while (!movedUp && to + 1 < n) {
            const RaceKey behind = seenKey(order[to + 1]);
            if (!before(behind, k))
                break;
            order[to] = behind.c;
            behind.c->raceSlot = to;
            ++to;
        }
        order[to] = c;
        c->raceSlot = to;
        remember(k);
        lo = qMin(lo, qMin(from, to));
        hi = qMax(hi, qMax(from, to));
    }
    m_raceKeyLog.clear();
    if (order.first() != oldFirst || order.first()->raceSeen.laps != oldFirstLaps) {
        // A new leader, or the leader further on: every difference to it may change.
        setRaceGaps(*this, order, [work](const RunCompetitor *c) { return c->transponderId == work; });
        return;
    }
    // Elsewhere only the moved competitors and those that now follow them have another
    // competitor or key ahead.
    for (int i = lo; i <= qMin(hi + 1, n - 1); ++i)
        setRaceGapsAt(*this, order, i, i > 0 && order[i]->transponderId == work);
}

// Sets the lap's best-lap and best-sector bits from its competitor's lists, and lists the marks
// it holds in the order the flags carry them: BestLapMark, then each best sector's index.
int RunResultsBuilder::updateBestMarks(RunLap *lap, int *marks) const
{
    RunCompetitor *c = lap->competitor;
    int n = 0;
    if (!c)
        return n;
    if (!c->best.laps().isEmpty() && c->best.laps().first() == lap) {
        marks[n++] = BestLapMark;
        lap->intLapType |= RunLap::BESTLAP;
    } else {
        lap->intLapType &= ~RunLap::BESTLAP;
    }
    for (int k = 0; k < qMin(lap->sectorsCount, int(RunLap::MaxSectors)); ++k) {
        const int m = sectorIndexFor(k);
        if (!c->best.sector(k).isEmpty() && c->best.sector(k).first() == lap) {
            marks[n++] = m;
            if (m >= 0 && m < 5)
                lap->intLapType |= (RunLap::BESTSECTOR_0 << m);
        } else if (m >= 0 && m < 5) {
            lap->intLapType &= ~(RunLap::BESTSECTOR_0 << m);
        }
    }
    return n;
}

int RunResultsBuilder::sectorIndexFor(int k) const
{
    if (m_run.reversed && k < m_run.sectorsCount - 1)
        return m_run.sectorsCount - 2 - k;
    return k;
}

namespace {
// "S1", "S2", ...: made once (every results pass names each sector several times).
QString sectorKey(int k)
{
    static const QVector<QString> keys = [] {
        QVector<QString> v;
        for (int i = 0; i < RunLap::MaxSectors; ++i)
            v.append(QStringLiteral("S%1").arg(i + 1));
        return v;
    }();
    return k >= 0 && k < keys.size() ? keys.at(k) : QStringLiteral("S%1").arg(k + 1);
}
} // namespace

QJsonObject RunResultsBuilder::sectorsObject(const RunLap *lap) const
{
    QJsonObject o;
    for (int k = 0; k < qMin(lap->sectorsPassed, int(RunLap::MaxSectors)); ++k) {
        const int i = sectorIndexFor(k);
        o.insert(sectorKey(k), (i >= 0 && i < RunLap::MaxSectors) ? lap->sectorEntries[i].time : 0);
    }
    return o;
}

namespace {

// The kept row's session time, written in place at its known index: no search among the
// row's keys.
void writeKeptSessionTime(RunCompetitor *c, int sessionTime)
{
    QJsonObject::iterator(&c->cachedRow, c->cachedRowSessionIndex).value() = sessionTime;
    c->cachedRowSessionTime = sessionTime;
}

// Appends the raw bytes of what a results row is made of; equal keys give equal rows. Written
// in place into a buffer that only grows (a call into the string library per field cost more
// than the field).
struct RowKey
{
    std::string &k;
    size_t n = 0;
    void put(const void *p, size_t size)
    {
        if (n + size > k.size())
            k.resize(std::max(2 * k.size(), n + size + 256));
        std::memcpy(&k[n], p, size);
        n += size;
    }
    template<typename T> void add(T v) { put(&v, sizeof v); }
    void add(const QString &s)
    {
        add(s.size());
        put(s.constData(), size_t(s.size()) * sizeof(QChar));
    }
    template<typename Bytes>
    bool equals(const Bytes &other) const
    {
        return size_t(other.size()) == n && std::memcmp(other.data(), k.data(), n) == 0;
    }
};

// One recent lap's bytes in a row key: lap number, lap time, timestamp, sector count, sectors.
struct RecentSpan
{
    const char *data;
    int size;
};

QVector<RecentSpan> recentSpans(const char *part)
{
    QVector<RecentSpan> spans;
    int n = 0;
    std::memcpy(&n, part, sizeof n);
    const char *p = part + sizeof n;
    for (int i = 0; i < n; ++i) {
        int sectors = 0;
        const size_t head = 2 * sizeof(int) + sizeof(qint64);
        std::memcpy(&sectors, p + head, sizeof sectors);
        const int size = int(head + sizeof(int) + size_t(sectors) * sizeof(int));
        spans.append({p, size});
        p += size;
    }
    return spans;
}

// Every key a results row or one of its recent laps always carries: a row built afresh fills
// these in place instead of growing key by key (the optional keys are inserted as before).
const QJsonObject &rowTemplate()
{
    static const QJsonObject t = [] {
        QJsonObject o;
        for (const char *k : {"competitorId", "transponderId", "num", "name", "groupName", "regNum", "addWeight",
                              "pilotId", "clientId", "carId", "carModel", "dbId", "raceRunId", "deletedCompetitor",
                              "state", "racePos", "qualPos", "raceDiff", "raceGap", "qualDiff", "qualGap", "laps",
                              "distanceTravelled", "totalTime", "sumTime", "bestLapTime", "lapsList",
                              "lastFixedSectors", "lastFixedActive", "bestSectors", "penalties", "pitStops",
                              "pitTime", "pitLaneSelect", "sessionTime", "avgSessionTime",
                              "firstIntervalAvgLapTime", "pendingPilotId", "points"})
            o.insert(QLatin1String(k), 0);
        return o;
    }();
    return t;
}

const QJsonObject &recentLapTemplate()
{
    static const QJsonObject t = [] {
        QJsonObject o;
        for (const char *k : {"lapNum", "lapTime", "lapTimestamp", "sectors"})
            o.insert(QLatin1String(k), 0);
        return o;
    }();
    return t;
}

} // namespace

QJsonObject RunResultsBuilder::resultRow(RunCompetitor *c, int totalBest[RunLap::MaxSectors])
{
    m_resultIds.append(c->competitorId);
    const int currentPilot = c->currentPilotId();
    static const RunPilot noPilot;
    const auto pilotIt = m_run.pilots.constFind(currentPilot);
    const RunPilot &pilot = pilotIt != m_run.pilots.constEnd() ? *pilotIt : noPilot;
    // Read from its laps by calculateResults (kept while they stand).
    const RunCompetitor::RowLaps &rowLaps = c->rowLaps;
    const int compState = rowLaps.state;
    if (compState != RunCompetitor::None)
        m_runCompetitorsState = 1;
    const qint64 lapsPenalty = c->penaltyValue(PenaltyType::laps());
    // No counted lap left (all under a red put in late, or deleted): none done, whatever was before.
    c->lapsDone = rowLaps.lapsDone;
    auto sectorAt = [this](const RunLap *l, int k) {
        const int i = sectorIndexFor(k);
        return (i >= 0 && i < RunLap::MaxSectors) ? l->sectorEntries[i].time : 0;
    };
    auto sectorCount = [](const RunLap *l) { return qMin(l->sectorsPassed, int(RunLap::MaxSectors)); };

    // What the row shows of the kart's laps (best, last, recent laps, sectors, best sectors) is
    // read from laps scattered over the heap, cold late in a long run. A kart without a passing
    // since its last row, where the passings only added laps to their own karts, keeps those
    // bytes of its row key: its laps are as they were then (rowLapsKept, see calculateResults).
    enum Part { Identity, State, Places, Laps, Best, Last, Recent, Sectors, BestSectors, Penalties, Pits, PartCount };
    static_assert(PartCount <= int(std::tuple_size<decltype(c->cachedRowParts)>::value), "one end per part");
    const bool lapPartsKept = !c->cachedRowKey.empty() && c->rowLapsKept;
    const bool lapPartsRead = !lapPartsKept || checkKeptLapParts;

    // The run-wide best sectors and their marked laps move on every call, cached row or not.
    QVarLengthArray<int, RunLap::MaxSectors> bestT;
    if (lapPartsRead) {
        for (int k = 0; k < c->sectorsCount; ++k) {
            const int i = sectorIndexFor(k);
            int t = 0;
            if (i >= 0 && i < RunLap::MaxSectors && !c->best.sector(i).isEmpty()) {
                RunLap *B = c->best.sector(i).first();
                t = B->sectorEntries[i].time;
                if (k < RunLap::MaxSectors && t != 0 && (totalBest[k] == 0 || totalBest[k] > t)) {
                    totalBest[k] = t;
                    if (m_run.bestSectorLaps[i] != B)
                        m_owner.bestSectorLapMoved(i, B);
                }
            }
            bestT.append(t);
        }
    } else {
        // The kept best sectors: the lap is looked up only where it leads the run.
        const char *part = c->cachedRowKey.data() + c->cachedRowParts[Sectors];
        int count = 0;
        std::memcpy(&count, part, sizeof count);
        for (int k = 0; k < count; ++k) {
            int t = 0;
            std::memcpy(&t, part + sizeof count + size_t(k) * sizeof t, sizeof t);
            const int i = sectorIndexFor(k);
            if (k < RunLap::MaxSectors && t != 0 && (totalBest[k] == 0 || totalBest[k] > t)) {
                totalBest[k] = t;
                RunLap *B = c->best.sector(i).isEmpty() ? nullptr : c->best.sector(i).first();
                if (B && m_run.bestSectorLaps[i] != B)
                    m_owner.bestSectorLapMoved(i, B);
            }
        }
    }

    const QString num = c->num(-1);
    const QString name = c->name(-2, rowLaps.shownPilot);
    const QString groupName = c->groupName();
    const int clientId = c->clientId(-1);
    const QString carModel = c->carModel(-1);
    int posChange = 0;
    if (m_run.sortMode != 0) {
        auto it = c->findPosition(c->distance);
        posChange = it == c->positions.constEnd() ? 0 : it->posChange;
    }
    const double lapsShown = double(!rowLaps.counted ? lapsPenalty : c->lapsDone + lapsPenalty);
    const double totalTime = double(c->distanceTimestamp != 0 ? c->distanceTimestamp - m_run.runStartTs : 0);
    const RunLap *best = nullptr;
    const RunLap *lastComplete = nullptr;
    QVarLengthArray<const RunLap *, 10> recent;
    const RunLap *L = nullptr;
    const RunLap *L2 = nullptr;
    if (lapPartsRead) {
        best = c->bestLap();
        for (int k = c->countedLaps.size() - 1; k >= 0; --k) {
            if (c->countedLaps.at(k)->isComplete) {
                lastComplete = c->countedLaps.at(k);
                break;
            }
        }
        for (int k = c->countedLaps.size() - 1; k >= 0 && recent.size() < 10; --k) {
            if (c->countedLaps.at(k)->isComplete)
                recent.append(c->countedLaps.at(k));
        }
        L = c->countedLaps.isEmpty() ? nullptr : c->countedLaps.last();
        L2 = c->countedLaps.size() > 1 ? c->countedLaps.at(c->countedLaps.size() - 2) : nullptr;
    }
    const double pitStops = double(c->pitStops + c->penaltyValue(PenaltyType::pits()));
    // The last pit laps: kept with the lap values.
    if (lapPartsRead) {
        const int pit = c->pitTime();
        const qint64 start = c->sessionStart(m_run.runStartTs);
        if (lapPartsKept && (pit != c->keptPitTime || start != c->keptSessionStart))
            qFatal("results: competitor %d kept pit values that changed", c->competitorId);
        c->keptPitTime = pit;
        c->keptSessionStart = start;
    }
    const int pitTime = c->keptPitTime;
    const int sessionTime = int(c->sessionTimeFrom(c->keptSessionStart, m_run.fromArchive, compState,
                                                   rowLaps.sessionLaps, rowLaps.newestRed));
    const int avgSessionTime = c->avgSessionTime();
    const int pendingPilotId =
        c->pendingPilotChange.isEmpty() ? -1 : c->pendingPilotChange.value(QStringLiteral("pilotId")).toInt(-1);

    // Everything the row shows but the session time, which runs with the clock, in parts: each
    // part's bytes are all its keys are made of, so a row kept from the last pass rewrites only
    // the keys of the parts that differ.
    std::array<quint32, PartCount> ends{};
    RowKey key{m_rowKey};
    key.add(c->competitorId); key.add(c->transponderId); key.add(num); key.add(name); key.add(groupName);
    key.add(pilot.regnum); key.add(pilot.addWeight); key.add(currentPilot); key.add(clientId); key.add(c->carId);
    key.add(carModel); key.add(c->dbId); key.add(m_run.raceRunId); key.add(c->removed); key.add(m_run.reversed);
    key.add(m_run.sectorsCount);
    ends[Identity] = quint32(key.n);
    key.add(compState);
    ends[State] = quint32(key.n);
    key.add(c->racePos); key.add(c->qualPos); key.add(c->raceDiff); key.add(c->raceGap); key.add(c->qualDiff);
    key.add(c->qualGap); key.add(m_run.sortMode); key.add(posChange);
    ends[Places] = quint32(key.n);
    key.add(lapsShown); key.add(c->distance); key.add(totalTime); key.add(c->sumTime); key.add(c->lapsDone);
    ends[Laps] = quint32(key.n);
    if (lapPartsRead) {
        key.add(best != nullptr);
        if (best) {
            key.add(best->lapTime); key.add(best->timestamp); key.add(best->lapNum);
        }
        ends[Best] = quint32(key.n);
        key.add(lastComplete ? lastComplete->lapTime : -1); key.add(lastComplete != nullptr);
        ends[Last] = quint32(key.n);
        key.add(recent.size());
        for (const RunLap *l : recent) {
            key.add(l->lapNum); key.add(l->lapTime); key.add(l->timestamp); key.add(sectorCount(l));
            for (int s = 0; s < sectorCount(l); ++s)
                key.add(sectorAt(l, s));
        }
        ends[Recent] = quint32(key.n);
        for (const RunLap *l : {L, L2}) {
            key.add(l != nullptr);
            if (!l)
                continue;
            key.add(sectorCount(l));
            for (int s = 0; s < sectorCount(l); ++s)
                key.add(sectorAt(l, s));
        }
        ends[Sectors] = quint32(key.n);
        key.add(int(bestT.size()));
        for (int t : bestT)
            key.add(t);
        ends[BestSectors] = quint32(key.n);
    }
    // Kept lap bytes are compared as they stand: they are read (and put in) only for a row that
    // changes otherwise.
    const quint32 lapFrom = c->cachedRowParts[Laps];
    const quint32 lapTo = c->cachedRowParts[BestSectors];
    if (lapPartsKept && checkKeptLapParts) {
        if (key.n - ends[Laps] != lapTo - lapFrom
            || std::memcmp(m_rowKey.data() + ends[Laps], c->cachedRowKey.data() + lapFrom, lapTo - lapFrom) != 0)
            qFatal("results: competitor %d kept lap values that changed", c->competitorId);
    } else if (lapPartsKept) {
        for (int part = Best; part <= BestSectors; ++part)
            ends[part] = ends[Laps];
    }
    key.add(c->penalties.size());
    for (const RunPenalty &p : qAsConst(c->penalties)) {
        key.add(p.penaltyType); key.add(p.penaltyValue); key.add(p.penaltyOrder);
    }
    ends[Penalties] = quint32(key.n);
    key.add(pitStops); key.add(pitTime); key.add(c->pitLaneSelect); key.add(avgSessionTime);
    key.add(c->stints.firstIntervalAvgLapTime); key.add(pendingPilotId); key.add(c->points);
    ends[Pits] = quint32(key.n);

    const bool kept = cacheResultRows && !c->cachedRowKey.empty();
    auto keepRow = [&] {
        if (c->cachedRowSessionTime != sessionTime)
            writeKeptSessionTime(c, sessionTime);
        return c->cachedRow;
    };
    if (lapPartsKept && !checkKeptLapParts) {
        const quint32 head = ends[Laps];
        const size_t tail = key.n - head;
        const char *cached = c->cachedRowKey.data();
        if (head == lapFrom && tail == c->cachedRowParts[Pits] - lapTo && std::memcmp(m_rowKey.data(), cached, head) == 0
            && std::memcmp(m_rowKey.data() + head, cached + lapTo, tail) == 0)
            return keepRow();
        // The kept lap bytes go in between.
        m_keyTail.assign(m_rowKey.data() + head, tail);
        key.n = head;
        key.put(cached + lapFrom, lapTo - lapFrom);
        key.put(m_keyTail.data(), tail);
        for (int part = Best; part <= BestSectors; ++part)
            ends[part] = head + (c->cachedRowParts[part] - lapFrom);
        ends[Penalties] += lapTo - lapFrom;
        ends[Pits] += lapTo - lapFrom;
    }
    if (kept && key.equals(c->cachedRowKey))
        return keepRow();

    // Writes the keys of one part; an optional key its part leaves out is removed.
    // keptPart: the kept row's bytes of this part (null for a row built afresh).
    auto writePart = [&](QJsonObject &r, int part, const char *keptPart) {
        auto optional = [&r](bool present, const QString &k, const QJsonValue &v) {
            if (present)
                r.insert(k, v);
            else
                r.remove(k);
        };
        switch (part) {
        case Identity:
            r.insert(QStringLiteral("competitorId"), c->competitorId);
            r.insert(QStringLiteral("transponderId"), c->transponderId);
            r.insert(QStringLiteral("num"), num);
            r.insert(QStringLiteral("name"), name);
            r.insert(QStringLiteral("groupName"), groupName);
            r.insert(QStringLiteral("regNum"), pilot.regnum);
            r.insert(QStringLiteral("addWeight"), pilot.addWeight);
            r.insert(QStringLiteral("pilotId"), currentPilot);
            r.insert(QStringLiteral("clientId"), clientId);
            r.insert(QStringLiteral("carId"), c->carId);
            r.insert(QStringLiteral("carModel"), carModel);
            r.insert(QStringLiteral("dbId"), double(c->dbId));
            r.insert(QStringLiteral("raceRunId"), m_run.raceRunId);
            r.insert(QStringLiteral("deletedCompetitor"), c->removed);
            break;
        case State:
            r.insert(QStringLiteral("state"), compState);
            break;
        case Places:
            r.insert(QStringLiteral("racePos"), c->racePos);
            r.insert(QStringLiteral("qualPos"), c->qualPos);
            r.insert(QStringLiteral("raceDiff"), double(c->raceDiff));
            r.insert(QStringLiteral("raceGap"), double(c->raceGap));
            r.insert(QStringLiteral("qualDiff"), double(c->qualDiff));
            r.insert(QStringLiteral("qualGap"), double(c->qualGap));
            optional(m_run.sortMode != 0, QStringLiteral("posChange"), posChange);
            break;
        case Laps:
            r.insert(QStringLiteral("laps"), lapsShown);
            r.insert(QStringLiteral("distanceTravelled"), c->distance);
            r.insert(QStringLiteral("totalTime"), totalTime);
            r.insert(QStringLiteral("sumTime"), c->sumTime);
            optional(c->lapsDone > 0, QStringLiteral("avgLapTime"), c->lapsDone > 0 ? c->sumTime / c->lapsDone : 0);
            break;
        case Best:
            r.insert(QStringLiteral("bestLapTime"), best ? best->lapTime : 0);
            optional(best, QStringLiteral("bestLapTimestamp"), best ? double(best->timestamp) : 0.0);
            optional(best, QStringLiteral("bestLapNum"), best ? best->lapNum : 0);
            break;
        case Last:
            optional(lastComplete, QStringLiteral("lastLapTime"), lastComplete ? lastComplete->lapTime : 0);
            break;
        case Recent: {
            // A recent lap whose bytes the kept row had already keeps its object: after a new
            // lap the list is usually the old one moved down by one.
            const QVector<RecentSpan> now = recentSpans(m_rowKey.data() + ends[Recent - 1]);
            const QVector<RecentSpan> before =
                keptPart ? recentSpans(keptPart) : QVector<RecentSpan>();
            const QJsonArray keptList = keptPart ? r.value(QLatin1String("lapsList")).toArray() : QJsonArray();
            int shift = -1;
            for (int s = 0; s <= now.size() && shift < 0 && !before.isEmpty() && keptList.size() == before.size(); ++s) {
                bool same = true;
                for (int i = s; i < now.size() && same; ++i)
                    same = i - s < before.size() && now[i].size == before[i - s].size
                        && std::memcmp(now[i].data, before[i - s].data, size_t(now[i].size)) == 0;
                if (same)
                    shift = s;
            }
            QJsonArray lapsList;
            for (int i = 0; i < recent.size(); ++i) {
                if (shift >= 0 && i >= shift) {
                    lapsList.append(keptList.at(i - shift));
                    continue;
                }
                const RunLap *l = recent[i];
                QJsonArray sectors;
                for (int s = 0; s < sectorCount(l); ++s)
                    sectors.append(sectorAt(l, s));
                QJsonObject e = recentLapTemplate();
                e.insert(QStringLiteral("lapNum"), l->lapNum);
                e.insert(QStringLiteral("lapTime"), l->lapTime);
                e.insert(QStringLiteral("lapTimestamp"), double(l->timestamp));
                e.insert(QStringLiteral("sectors"), sectors);
                lapsList.append(e);
            }
            r.insert(QStringLiteral("lapsList"), lapsList);
            break;
        }
        case Sectors: {
            QJsonArray fixed, active;
            optional(L, QStringLiteral("lastSectors"), L ? sectorsObject(L) : QJsonObject());
            optional(L && L2, QStringLiteral("prevSectors"), L && L2 ? sectorsObject(L2) : QJsonObject());
            if (L) {
                int k = 0;
                for (; k < sectorCount(L); ++k) {
                    fixed.append(sectorAt(L, k));
                    active.append(true);
                }
                if (L2) {
                    for (; k < sectorCount(L2); ++k) {
                        fixed.append(sectorAt(L2, k));
                        active.append(false);
                    }
                }
            }
            r.insert(QStringLiteral("lastFixedSectors"), fixed);
            r.insert(QStringLiteral("lastFixedActive"), active);
            break;
        }
        case BestSectors: {
            QJsonObject bestSectors;
            for (int k = 0; k < bestT.size(); ++k)
                bestSectors.insert(sectorKey(k), bestT[k]);
            r.insert(QStringLiteral("bestSectors"), bestSectors);
            break;
        }
        case Penalties: {
            QJsonArray penalties;
            for (const RunPenalty &p : qAsConst(c->penalties)) {
                QJsonObject o;
                o.insert(QStringLiteral("penaltyType"), p.penaltyType);
                o.insert(QStringLiteral("penaltyValue"), double(p.penaltyValue));
                o.insert(QStringLiteral("penaltyOrder"), p.penaltyOrder);
                penalties.append(o);
            }
            r.insert(QStringLiteral("penalties"), penalties);
            break;
        }
        case Pits:
            r.insert(QStringLiteral("pitStops"), pitStops);
            r.insert(QStringLiteral("pitTime"), pitTime);
            r.insert(QStringLiteral("pitLaneSelect"), c->pitLaneSelect);
            r.insert(QStringLiteral("avgSessionTime"), avgSessionTime);
            r.insert(QStringLiteral("firstIntervalAvgLapTime"), c->stints.firstIntervalAvgLapTime);
            r.insert(QStringLiteral("pendingPilotId"), pendingPilotId);
            r.insert(QStringLiteral("points"), c->points);
            break;
        }
    };

    ++rowsBuilt;
    if (kept) {
        // The kept row, with only the parts that changed written again.
        QJsonObject &r = c->cachedRow;
        quint32 oldStart = 0, newStart = 0;
        for (int part = 0; part < PartCount; ++part) {
            const quint32 oldEnd = c->cachedRowParts[part];
            const quint32 newEnd = ends[part];
            if (oldEnd - oldStart != newEnd - newStart
                || std::memcmp(c->cachedRowKey.data() + oldStart, m_rowKey.data() + newStart, newEnd - newStart) != 0)
                writePart(r, part, c->cachedRowKey.data() + oldStart);
            oldStart = oldEnd;
            newStart = newEnd;
        }
        r.insert(QStringLiteral("sessionTime"), sessionTime);
    } else {
        QJsonObject r = rowTemplate();
        for (int part = 0; part < PartCount; ++part)
            writePart(r, part, nullptr);
        r.insert(QStringLiteral("sessionTime"), sessionTime);
        if (!cacheResultRows)
            return r;
        c->cachedRow = r;
    }
    c->cachedRowKey.resize(int(key.n));
    std::memcpy(c->cachedRowKey.data(), m_rowKey.data(), key.n);
    std::copy(ends.begin(), ends.end(), c->cachedRowParts.begin());
    c->cachedRowSessionTime = sessionTime;
    c->cachedRowSessionIndex = int(c->cachedRow.constFind(QLatin1String("sessionTime")) - c->cachedRow.constBegin());
    return c->cachedRow;
}

void RunResultsBuilder::unshareKeptRows()
{
    // The kept rows went out in the update, and its readers hold them a while: the next
    // passing's session time would copy each then, on memory gone cold, before its update.
    // Copied now instead, with this update out and the rows still in the cache. Writing the
    // value a row has copies its keys too (a mere detach leaves them shared until a write).
    for (RunCompetitor *c : qAsConst(m_run.competitors)) {
        if (c->cachedRowSessionIndex >= 0)
            writeKeptSessionTime(c, c->cachedRowSessionTime);
    }
}

QJsonObject RunResultsBuilder::calculateResults(bool emitResults, const QList<int> &changedTransponders, bool forceGaps,
                                      const QJsonArray &lastPassings)
{
    if (m_run.batch) {
        // A command replayed: its gaps as live worked them out, right after it.
        if (m_run.replaying)
            settleGaps(NoTransponder, forceGaps, true);
        return QJsonObject();
    }
    // Anything may have moved since the last passing (but for the results of the passings
    // themselves): the next one sorts the field again.
    if (!m_owner.resultsOfPassings())
        forgetRaceOrder();
    // Anything but passings added to their own karts may have moved any kart's laps: every row
    // reads its laps again.
    const std::pair<int, int> sectorLayout{m_run.sectorsCount, m_run.reversed};
    if (!m_owner.lapsOnlyAppended() || sectorLayout != m_lapPartsLayout) {
        ++m_lapPartsEpoch;
        m_lapPartsLayout = sectorLayout;
    }
    // What the rows and the orders read of each kart's laps stands while the epoch does and the
    // kart took no passing (the run then sets its epoch to 0).
    for (RunCompetitor *c : qAsConst(m_run.competitors)) {
        c->rowLapsKept = cacheResultRows && c->lapPartsEpoch == m_lapPartsEpoch;
        if (c->rowLapsKept && !checkKeptLapParts)
            continue;
        const RunCompetitor::RowLaps fresh = c->readRowLaps();
        if (checkKeptLapParts) {
            const RunCompetitor::LapPartsSignature sig = c->lapsSignatureNow();
            if (c->rowLapsKept && (!(fresh == c->rowLaps) || sig != c->lapPartsSignature))
                qFatal("results: competitor %d kept lap values that changed", c->competitorId);
            c->lapPartsSignature = sig;
        }
        c->rowLaps = fresh;
        c->lapPartsEpoch = m_lapPartsEpoch;
    }
    m_owner.leaderChosen(nullptr);
    QList<RunCompetitor *> race, qual;
    for (RunCompetitor *c : qAsConst(m_run.competitors)) {
        if (!c->removed) {
            race.append(c);
            qual.append(c);
        }
    }
    sortByKeys(race, qual, cacheResultRows, checkKeptLapParts);

    for (RunCompetitor *c : qAsConst(qual)) {
        c->qualDiff = 0;
        c->qualGap = 0;
    }
    // A best lap time of 0 counts as none here.
    auto bestTime = [](const RunCompetitor *c) { return c->rowLaps.best ? c->rowLaps.bestLapTime : 0; };
    for (int i = 0; i < qual.size(); ++i) {
        RunCompetitor *c = qual.at(i);
        if (bestTime(c) == 0)
            continue;
        const qint64 own = bestTime(c) + c->penaltyValue(PenaltyType::bestLapTime());
        const RunCompetitor *L = qual.first();
        if (bestTime(L) != 0)
            c->qualDiff = own - (bestTime(L) + L->penaltyValue(PenaltyType::bestLapTime()));
        if (i > 0) {
            const RunCompetitor *P = qual.at(i - 1);
            if (bestTime(P) != 0)
                c->qualGap = own - (bestTime(P) + P->penaltyValue(PenaltyType::bestLapTime()));
        }
    }

    setRaceGaps(*this, race, [&changedTransponders, forceGaps](const RunCompetitor *c) {
        return forceGaps || changedTransponders.contains(c->transponderId);
    });

    QList<RunCompetitor *> byPenalty = race;
    std::stable_sort(byPenalty.begin(), byPenalty.end(), [](const RunCompetitor *a, const RunCompetitor *b) {
        const qint64 pa = a->penaltyValue(PenaltyType::position()), pb = b->penaltyValue(PenaltyType::position());
        if ((pa != 0) != (pb != 0))
            return pa != 0;
        if (pa != 0)
            return pa < pb;
        return a->competitorId < b->competitorId;
    });
    for (RunCompetitor *c : qAsConst(byPenalty)) {
        const qint64 p = c->penaltyValue(PenaltyType::position());
        if (p == 0)
            continue;
        movePenalised(race, c, p);
        movePenalised(qual, c, p);
    }
    if (!race.isEmpty())
        m_owner.leaderChosen(race.first());

    QList<RunCompetitor *> listing = m_run.sortMode != 0 ? race : qual;
    for (RunCompetitor *c : qAsConst(m_run.competitors)) {
        if (c->removed) {
            // Numbered below by one order only: the other place must not keep an old value.
            c->racePos = 0;
            c->qualPos = 0;
            listing.append(c);
        }
    }
    {
        QList<RunCompetitor *> &raceNumbered = m_run.sortMode != 0 ? listing : race;
        QList<RunCompetitor *> &qualNumbered = m_run.sortMode != 0 ? qual : listing;
        for (int i = 0; i < raceNumbered.size(); ++i)
            raceNumbered.at(i)->racePos = i + 1;
        for (int i = 0; i < qualNumbered.size(); ++i)
            qualNumbered.at(i)->qualPos = i + 1;
    }

    m_resultIds.clear();
    m_runCompetitorsState = 0;
    int totalBest[RunLap::MaxSectors] = {};
    // A row whose lap values are not kept reads its kart's newest lap and last pit lap,
    // scattered over the heap (cold at hour 23): asked for at once, so the misses overlap.
    for (const RunCompetitor *c : qAsConst(listing)) {
        if (c->rowLapsKept)
            continue;
        for (const QList<RunLap *> *list : {&c->allLaps, &c->pitLaps}) {
            if (!list->isEmpty()) {
                const RunLap *l = list->last();
                __builtin_prefetch(&l->intLapType);
                __builtin_prefetch(&l->lapTime);
                __builtin_prefetch(&l->intLapFlags);
            }
        }
    }
    QJsonArray rows;
    for (RunCompetitor *c : qAsConst(listing))
        rows.append(resultRow(c, totalBest));

    // Filled in place: the keys every results payload carries are there already.
    static const QJsonObject payloadTemplate = [] {
        QJsonObject o;
        for (const char *k : {"results", "totalBestLapTime", "lapsTail", "totalBestSectors", "sectorsCount", "runId",
                              "raceRunId", "raceName", "raceId", "runStartTs", "runGuid", "trackConfig",
                              "runFinishTs", "runName", "runQueueGuid", "sortMode", "fromArchive", "forceUpdate",
                              "runState", "comments", "lastPassings", "pilotsMap", "teamsMap", "runInfo"})
            o.insert(QLatin1String(k), 0);
        return o;
    }();
    QJsonObject payload = payloadTemplate;
    payload.insert(QStringLiteral("results"), rows);
    const RunCompetitor *bestC = qual.isEmpty() ? nullptr : qual.first();
    const RunLap *bestL = bestC ? bestC->bestLap() : nullptr;
    payload.insert(QStringLiteral("totalBestLapTime"), bestL ? bestL->lapTime : 0);
    if (bestL) {
        const QString num = bestC->num(-1);
        const QString name = bestC->name(-2, bestC->rowLaps.shownPilot);
        payload.insert(QStringLiteral("totalBestLapName"), num.isEmpty() ? QString() : num + QLatin1Char(' ') + name);
        QJsonObject info;
        info.insert(QStringLiteral("num"), num);
        info.insert(QStringLiteral("name"), name);
        info.insert(QStringLiteral("lapTime"), bestL->lapTime);
        info.insert(QStringLiteral("lapNum"), bestL->lapNum);
        info.insert(QStringLiteral("competitorId"), bestC->competitorId);
        payload.insert(QStringLiteral("bestLapInfo"), info);
    }
    // The last 25 complete laps. The kept list usually only moves on by the laps just made:
    // those go in front and as many drop off the end.
    QVector<QPair<int, int>> &tailValues = m_tailScratch;
    tailValues.clear();
    QVector<TailLap> &tailLaps = m_tailLapsScratch;
    tailLaps.clear();
    // A lap the last call read stands while the epoch does and its kart took no passing since:
    // what it was then is taken from m_tailLaps, not from the lap (far away late in a long run).
    const bool tailKept = cacheResultRows && m_tailLapsEpoch == m_lapPartsEpoch;
    int at = m_run.laps.size() - 1;
    for (; at >= 0 && tailValues.size() < 25; --at) {
        const RunLap *l = m_run.laps.at(at);
        const int j = at - m_tailLapsFrom;
        const bool seen = tailKept && j >= 0 && j < m_tailLaps.size() && m_tailLaps.at(j).lap == l
            && (!m_tailLaps.at(j).competitor || m_tailLaps.at(j).competitor->rowLapsKept);
        TailLap t;
        if (seen && !checkKeptLapParts) {
            t = m_tailLaps.at(j);
        } else {
            t = {l, l->competitor, l->isComplete, l->lapTime};
            if (seen && !(t == m_tailLaps.at(j)))
                qFatal("results: run lap %d kept tail values that changed", at);
        }
        tailLaps.append(t);
        if (t.competitor && t.complete)
            tailValues.append(qMakePair(t.competitor->competitorId, t.lapTime));
    }
    // Read from the end: kept from the start.
    std::reverse(tailLaps.begin(), tailLaps.end());
    m_tailLaps.swap(tailLaps);
    m_tailLapsFrom = at + 1;
    m_tailLapsEpoch = m_lapPartsEpoch;
    auto tailEntry = [](const QPair<int, int> &v) {
        QJsonObject e;
        e.insert(QStringLiteral("competitorId"), v.first);
        e.insert(QStringLiteral("lapTime"), v.second);
        return e;
    };
    const int n = tailValues.size();
    int shift = -1;
    if (cacheResultRows) {
        for (int s = 0; s <= qMin(n, 4) && shift < 0; ++s) {
            if (n - s <= m_tailValues.size()
                && std::equal(tailValues.cbegin() + s, tailValues.cend(), m_tailValues.cbegin()))
                shift = s;
        }
    }
    if (shift < 0) {
        m_tail = QJsonArray();
        for (const auto &v : qAsConst(tailValues))
            m_tail.append(tailEntry(v));
    } else {
        while (m_tail.size() > n - shift)
            m_tail.removeLast();
        for (int s = shift - 1; s >= 0; --s)
            m_tail.prepend(tailEntry(tailValues.at(s)));
    }
    m_tailValues.swap(tailValues);
    payload.insert(QStringLiteral("lapsTail"), m_tail);
    QJsonObject totalSectors;
    for (int k = 0; k < qMin(int(m_run.sectorsCount), int(RunLap::MaxSectors)); ++k)
        totalSectors.insert(sectorKey(k), totalBest[k]);
    payload.insert(QStringLiteral("totalBestSectors"), totalSectors);
    payload.insert(QStringLiteral("sectorsCount"), m_run.sectorsPassedMax);
    payload.insert(QStringLiteral("runId"), m_run.runId);
    payload.insert(QStringLiteral("raceRunId"), m_run.raceRunId);
    payload.insert(QStringLiteral("raceName"), m_run.raceName);
    payload.insert(QStringLiteral("raceId"), m_run.raceId);
    payload.insert(QStringLiteral("runStartTs"), double(m_run.runStartTs));
    payload.insert(QStringLiteral("runGuid"), m_run.runGuid);
    payload.insert(QStringLiteral("trackConfig"), m_run.trackConfigId);
    qint64 finishTs = m_run.runFinishTs;
    if (!finishTs) {
        for (int k = m_run.laps.size() - 1; k >= 0; --k) {
            if (!m_run.laps.at(k)->has(RunLap::REJECTED) && !m_run.laps.at(k)->has(RunLap::DELETED)) {
                finishTs = m_run.laps.at(k)->timestamp;
                break;
            }
        }
    }
    payload.insert(QStringLiteral("runFinishTs"), double(finishTs));
    payload.insert(QStringLiteral("runName"), m_run.runName);
    payload.insert(QStringLiteral("runQueueGuid"), m_run.runQueueGuid);
    payload.insert(QStringLiteral("sortMode"), m_run.sortMode);
    payload.insert(QStringLiteral("fromArchive"), m_run.fromArchive);
    payload.insert(QStringLiteral("forceUpdate"), m_run.forceUpdate);
    m_owner.forceUpdateSent();
    static const char *stateNames[] = {"unknown", "running", "finished", "waiting"};
    payload.insert(QStringLiteral("runState"),
                   QLatin1String(m_run.state >= 1 && m_run.state <= 3 ? stateNames[m_run.state] : stateNames[0]));
    QJsonArray commentList;
    for (const RunComment &cm : qAsConst(m_run.comments)) {
        QJsonObject o;
        o.insert(QStringLiteral("time"), double(cm.commentTime.toSecsSinceEpoch()));
        o.insert(QStringLiteral("text"), cm.commentText);
        commentList.append(o);
    }
    payload.insert(QStringLiteral("comments"), commentList);
    payload.insert(QStringLiteral("lastPassings"), lastPassings);
    QJsonObject pilotsMap, teamsMap;
    for (auto it = m_run.pilots.constBegin(); it != m_run.pilots.constEnd(); ++it)
        pilotsMap.insert(QString::number(it.key()), it->name);
    for (auto it = m_run.teams.constBegin(); it != m_run.teams.constEnd(); ++it)
        teamsMap.insert(QString::number(it.key()), it->name);
    payload.insert(QStringLiteral("pilotsMap"), pilotsMap);
    payload.insert(QStringLiteral("teamsMap"), teamsMap);
    payload.insert(QStringLiteral("runInfo"), runInfoJson(false));

    if (emitResults && m_run.plugin) {
        m_run.plugin->callPluginSlot(m_run.moduleName, RunEvent::refreshRunResults(), payload);
        HopTrace::mark(HopTrace::RefreshEmitted,
                       changedTransponders.isEmpty() ? m_owner.tracedTransponder() : changedTransponders.first());
        m_run.plugin->emitPluginSignal(TimingPluginLink::moduleId(), RunEvent::refreshRunResults(), payload);
        unshareKeptRows();
    }
    QJsonArray gone;
    for (int id : qAsConst(m_prevResultIds)) {
        if (!m_resultIds.contains(id))
            gone.append(id);
    }
    if (!gone.isEmpty() && m_run.plugin && !m_run.fromArchive) {
        QJsonObject o;
        o.insert(QStringLiteral("removedList"), gone);
        o.insert(QStringLiteral("runId"), m_run.runId);
        o.insert(QStringLiteral("raceRunId"), m_run.raceRunId);
        o.insert(QStringLiteral("raceId"), m_run.raceId);
        emitEvent(RunEvent::removeCompetitorsFromRun(), o);
    }
    m_prevResultIds.swap(m_resultIds);
    return payload;
}

void RunResultsBuilder::emitEvent(const QString &event, const QJsonObject &payload) const
{
    if (m_run.plugin)
        m_run.plugin->emitPluginSignal(TimingPluginLink::moduleId(), event, payload);
}

// ---------------------------------------------------------------------------------------
// Run information

QJsonObject RunResultsBuilder::runInfoJson(bool withCompetitors)
{
    const qint64 now = m_run.clock.now();
    const qint64 paused = m_owner.runPausedTime();
    qint64 elapsed = m_run.runStartTs != 0 ? now - m_run.runStartTs - paused : 0;

    if (m_run.state == RunFields::Running) {
        if (m_run.finishType == RunFields::FinishByTime && m_run.finishParam > 0 && m_run.runStartTs != 0
            && elapsed >= qint64(m_run.finishParam) * 1000) {
            m_owner.timeLimitReached(m_run.runStartTs + qint64(m_run.finishParam) * 1000 + paused);
        }
    } else if (m_run.state == RunFields::FinishedState && m_run.runStartTs != 0) {
        elapsed = m_run.runFinishTs - m_run.runStartTs - paused;
    }
    if (m_run.fromArchive && m_run.state != RunFields::FinishedState && m_run.runStartTs != 0 && !m_run.laps.isEmpty())
        elapsed = m_run.laps.last()->timestamp - m_run.runStartTs - paused;

    qint64 timeToGo = 359999;
    if (m_run.finishType == RunFields::FinishByTime) {
        qint64 x = qint64(m_run.finishParam) * 1000 - elapsed + 500;
        if (x % 1000 < 300)
            x -= 1000;
        timeToGo = qMax<qint64>(0, x / 1000);
    }
    qint64 lapsToGo = 2147483647;
    if (m_run.finishType == RunFields::FinishByLaps) {
        lapsToGo = qMax<qint64>(0, m_run.leader ? m_run.finishParam - m_run.leader->lapsDone : m_run.finishParam);
    } else if (m_run.finishType == RunFields::FinishByTime && m_run.extraLaps != 0 && m_run.runTimeIsOver != 0) {
        lapsToGo = m_run.extraLaps;
        if (!m_run.laps.isEmpty() && m_run.leader) {
            // From the laps as they stand: an edit since the last passing (a lap deleted, a kart
            // switched) may have renumbered the laps before the time limit, and a replay works it
            // out at other moments than the live run does.
            if (m_run.timeLimitLap)
                m_owner.countFinishLap();
            lapsToGo = qMax<qint64>(0, qMin<qint64>(m_run.extraLaps, m_run.finishLap - m_run.leader->lapsDone));
        }
    }
    if (m_run.state == RunFields::FinishedState) {
        timeToGo = 0;
        lapsToGo = 0;
    }
    elapsed = qMax<qint64>(0, elapsed);
    timeToGo = qMax<qint64>(0, timeToGo);

    // Written only when it differs: the object is also held by the kept run information.
    const QJsonValue runNameValue(m_run.runName);
    if (m_run.printParams.value(QLatin1String("_RUNNAME")) != runNameValue)
        m_owner.printRunName(runNameValue);
    const int flags = m_owner.runFlagStatus();
    // Everything but the values that run with the clock: while it stays the same, the kept
    // object gets only those.
    RowKey key{m_rowKey};
    key.add(m_runCompetitorsState); key.add(m_run.raceName); key.add(m_run.raceId); key.add(flags); key.add(m_run.runName);
    key.add(m_run.runNum); key.add(m_run.runId); key.add(m_run.runGuid); key.add(m_run.runStartTs); key.add(m_run.fromArchive);
    key.add(m_run.raceRunId); key.add(m_run.finishParam); key.add(m_run.extraLaps); key.add(m_run.runTimeIsOver); key.add(m_run.sortMode);
    key.add(m_run.waitFirstPassing); key.add(m_run.closeJustAfterFinish); key.add(m_run.runQueueGuid); key.add(m_run.state);
    key.add(m_run.finishType); key.add(m_run.trackConfigId); key.add(m_run.trackConfigName);
    const qint64 clock[4] = {elapsed, elapsed / 1000, timeToGo, lapsToGo};
    static const QString clockKeys[4] = {QStringLiteral("timeElapsed"), QStringLiteral("raceTime"),
                                         QStringLiteral("timeToGo"), QStringLiteral("lapsToGo")};
    QJsonObject o;
    if (cacheResultRows && !m_runInfoKey.empty() && key.equals(m_runInfoKey) && m_run.printParams == m_runInfoPrintParams) {
        for (int k = 0; k < 4; ++k) {
            if (m_runInfoClock[k] != clock[k]) {
                m_runInfo.insert(clockKeys[k], double(clock[k]));
                m_runInfoClock[k] = clock[k];
            }
        }
        o = m_runInfo;
    } else {
        o.insert(QStringLiteral("runCompetitorsState"), m_runCompetitorsState);
        for (int k = 0; k < 4; ++k)
            o.insert(clockKeys[k], double(clock[k]));
        o.insert(QStringLiteral("raceName"), m_run.raceName);
        o.insert(QStringLiteral("raceId"), m_run.raceId);
        o.insert(QStringLiteral("flagStatus"), flags);
        o.insert(QStringLiteral("runName"), m_run.runName);
        o.insert(QStringLiteral("runNum"), m_run.runNum);
        o.insert(QStringLiteral("runId"), m_run.runId);
        o.insert(QStringLiteral("runGuid"), m_run.runGuid);
        o.insert(QStringLiteral("runStartTs"), double(m_run.runStartTs));
        o.insert(QStringLiteral("fromArchive"), m_run.fromArchive);
        o.insert(QStringLiteral("raceRunId"), m_run.raceRunId);
        o.insert(QStringLiteral("finishParam"), m_run.finishParam);
        o.insert(QStringLiteral("extraLaps"), m_run.extraLaps);
        o.insert(QStringLiteral("runTimeIsOver"), double(m_run.runTimeIsOver));
        o.insert(QStringLiteral("sortMode"), m_run.sortMode);
        o.insert(QStringLiteral("waitFirstPassing"), m_run.waitFirstPassing);
        o.insert(QStringLiteral("closeJustAfterFinish"), m_run.closeJustAfterFinish);
        o.insert(QStringLiteral("runQueueGuid"), m_run.runQueueGuid);
        o.insert(QStringLiteral("printParams"), m_run.printParams);
        static const char *stateNames[] = {"unknown", "running", "finished", "waiting"};
        o.insert(QStringLiteral("runState"), QLatin1String(m_run.state >= 1 && m_run.state <= 3 ? stateNames[m_run.state] : stateNames[0]));
        if (m_run.finishType == RunFields::FinishNone)
            o.insert(QStringLiteral("finishType"), QStringLiteral("finishNone"));
        else if (m_run.finishType == RunFields::FinishByTime)
            o.insert(QStringLiteral("finishType"), QStringLiteral("finishByTime"));
        else if (m_run.finishType == RunFields::FinishByLaps)
            o.insert(QStringLiteral("finishType"), QStringLiteral("finishByLaps"));
        o.insert(QStringLiteral("trackConfig"), m_run.trackConfigId);
        o.insert(QStringLiteral("trackConfigName"), m_run.trackConfigName);
        if (cacheResultRows) {
            m_runInfo = o;
            m_runInfoKey.assign(m_rowKey.data(), key.n);
            m_runInfoPrintParams = m_run.printParams;
            std::copy(clock, clock + 4, m_runInfoClock);
        }
    }
    if (withCompetitors) {
        QJsonArray pitlane, sessions;
        for (RunCompetitor *c : qAsConst(m_run.competitors)) {
            const int st = c->state();
            if (st == RunCompetitor::InPit || st == RunCompetitor::LeftPit) {
                QJsonObject e;
                bool add = false;
                if (st == RunCompetitor::InPit) {
                    add = true;
                    const qint64 in = c->lastPitInTime();
                    e.insert(QStringLiteral("pitInTs"), double(in));
                    if (in != 0)
                        e.insert(QStringLiteral("pitTime"), double(now - in - m_run.timeDelta));
                } else {
                    const qint64 out = c->lastPitOutTime();
                    if (out != 0 && now - out - m_run.timeDelta < 3000) {
                        add = true;
                        e.insert(QStringLiteral("pitInTs"), 0);
                        e.insert(QStringLiteral("pitTime"), double(c->pitTime()));
                    }
                }
                if (add) {
                    e.insert(QStringLiteral("competitorId"), c->competitorId);
                    e.insert(QStringLiteral("pilotId"), c->currentPilotId());
                    e.insert(QStringLiteral("num"), c->num(-1));
                    e.insert(QStringLiteral("transponderId"), c->transponderId);
                    pitlane.append(e);
                }
            }
            QJsonObject s;
            s.insert(QStringLiteral("competitorId"), c->competitorId);
            s.insert(QStringLiteral("sessionTime"), int(c->sessionTime(m_run.runStartTs, m_run.fromArchive)));
            s.insert(QStringLiteral("currentLapTime"), c->currentLapTime());
            s.insert(QStringLiteral("endLap"), c->displayLapNum());
            s.insert(QStringLiteral("pilotId"), c->currentPilotId());
            sessions.append(s);
        }
        o.insert(QStringLiteral("pitlaneCompetitors"), pitlane);
        o.insert(QStringLiteral("sessionData"), sessions);
    }
    return o;
}


QJsonArray RunResultsBuilder::commentsJson(bool emitList)
{
    QJsonArray list;
    for (const RunComment &c : qAsConst(m_run.comments)) {
        QJsonObject o;
        o.insert(QStringLiteral("commentId"), c.commentId);
        o.insert(QStringLiteral("commentText"), c.commentText);
        o.insert(QStringLiteral("commentTime"), double(c.commentTime.toSecsSinceEpoch()));
        list.append(o);
    }
    if (emitList && m_run.plugin) {
        QJsonObject payload;
        payload.insert(QStringLiteral("runId"), m_run.runId);
        payload.insert(QStringLiteral("raceRunId"), m_run.raceRunId);
        payload.insert(QStringLiteral("fromArchive"), m_run.fromArchive);
        payload.insert(QStringLiteral("comments"), list);
        emitEvent(RunEvent::runCommentsList(), payload);
    }
    return list;
}

// ---------------------------------------------------------------------------------------
// Laps payload

namespace {

// The keys of a lap object. The last two are left out when the lap has no passing / no row
// in the database.
enum LapKey {
    KLapNum, KLapId, KTimestamp, KLapStartTimestamp, KLapTime, KAvgLapTime, KTransponderId,
    KCurrentLapNum, KLapCommand, KLapPosition, KPosChange, KName, KNum, KCarId, KCarModel,
    KClientId, KPilotId, KChangingPilotId, KCompetitorId, KSectors, KLapType, KIntLapType,
    KLapFlags, KIntLapFlags, KIsComplete, KBatteryVoltage, KDbId, LapKeyCount
};
const char *const LapKeyNames[LapKeyCount] = {
    "lapNum", "lapId", "timestamp", "lapStartTimestamp", "lapTime", "avgLapTime", "transponderId",
    "currentLapNum", "lapCommand", "lapPosition", "posChange", "name", "num", "carId", "carModel",
    "clientId", "pilotId", "changingPilotId", "competitorId", "sectors", "lapType", "intLapType",
    "lapFlags", "intLapFlags", "isComplete", "batteryVoltage", "dbId"};

// Every key with a placeholder, and where each key sits in it (an object keeps its keys
// sorted, so a copy holds them at the same places).
struct LapObjectLayout {
    QJsonObject object;
    int slot[LapKeyCount];
    LapObjectLayout()
    {
        for (const char *k : LapKeyNames)
            object.insert(QLatin1String(k), 0);
        for (int k = 0; k < LapKeyCount; ++k)
            slot[k] = int(object.constFind(QLatin1String(LapKeyNames[k])) - object.constBegin());
    }
};

const LapObjectLayout &lapLayout()
{
    static const LapObjectLayout layout;
    return layout;
}

const char *const LapTypeNames[] = {"INVALID", "PITIN", "PITOUT", "INCOMPLETE", "DELETED", "REJECTED", "MANUAL"};
const char *const LapFlagNames[] = {"GREEN", "FINISH", "WARMUP", "YELLOW", "RED", "FORCERESTART", "BESTLAP"};
const quint64 LapTypeListTag = quint64(1) << 63;
const int SectorCode = 1000;

} // namespace

// A lap's type or flag list from its codes (see lapJson), shared by every lap that lists the
// same: the key holds the codes four bits each (flag lists) or one bit each (type lists).
QJsonArray RunResultsBuilder::listOfCodes(LapJsonCache &cache, const int *codes, int n, const char *const *names, bool typeList)
{
    if (n == 0)
        return QJsonArray();
    auto name = [&](int code) {
        return code > 7 ? QStringLiteral("BESTSECTOR_%1").arg(code - SectorCode) : QString(QLatin1String(names[code - 1]));
    };
    quint64 key = typeList ? LapTypeListTag : 0;
    bool shareable = n <= 15;
    for (int i = 0; i < n && shareable; ++i) {
        if (typeList) {
            key |= quint64(1) << codes[i];
        } else {
            // 1-7 the names, 8-15 BESTSECTOR_0 to 7.
            const int nibble = codes[i] > 7 ? codes[i] - SectorCode + 8 : codes[i];
            if (nibble < 1 || nibble > 15)
                shareable = false;
            key |= quint64(nibble) << (4 * i);
        }
    }
    if (shareable) {
        auto it = cache.lists.constFind(key);
        if (it != cache.lists.constEnd())
            return *it;
    }
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(name(codes[i]));
    if (shareable)
        cache.lists.insert(key, list);
    return list;
}

QString RunResultsBuilder::flagLapName(int lapCommand)
{
    // Translated under the run's name, as these texts always were.
    switch (lapCommand) {
    case RunLine::Warmup: return QCoreApplication::translate("VexoRun", "Прогрев");
    case RunLine::Green: return QCoreApplication::translate("VexoRun", "Зеленый флаг");
    case RunLine::Yellow: return QCoreApplication::translate("VexoRun", "Желтый флаг");
    case RunLine::Red: return QCoreApplication::translate("VexoRun", "Красный флаг");
    case RunLine::Finish: return QCoreApplication::translate("VexoRun", "Финиш");
    case RunLine::TimeLimit: return QCoreApplication::translate("VexoRun", "Лимит времени");
    default: return QString();
    }
}

QJsonObject RunResultsBuilder::lapJson(RunLap *lap)
{
    return lapJson(lap, m_lapCache);
}

// Reads the run and the lap's competitor, writes only the lap (its type bits) and the cache:
// laps of one list can be built by several threads, each with its own cache.
QJsonObject RunResultsBuilder::lapJson(RunLap *lap, LapJsonCache &cache)
{
    if (!lapTemplates)
        return plainLapJson(lap);
    const LapObjectLayout &layout = lapLayout();
    RunCompetitor *c = lap->competitor;
    const int key = lap->positionKey();
    auto posIt = c ? c->findPosition(key) : PositionTable::const_iterator();
    const bool keyOk = c && posIt != c->positions.constEnd();

    // The template of this competitor: its strings are stored once in it and shared by the
    // copies, which only hold their own numbers (a full list holds about 100,000 laps).
    const QString name = c ? lap->name() : flagLapName(lap->lapCommand);
    const QString num = lap->num();
    const QString carModel = lap->carModel();
    LapJsonCache::Template &t = cache.templates[c];
    if (t.object.isEmpty() || t.name != name || t.num != num || t.carModel != carModel) {
        t.name = name;
        t.num = num;
        t.carModel = carModel;
        t.object = layout.object;
        t.object.insert(QStringLiteral("name"), name);
        t.object.insert(QStringLiteral("num"), num);
        t.object.insert(QStringLiteral("carModel"), carModel);
    }
    QJsonObject o = t.object;
    auto set = [&](LapKey k, const QJsonValue &v) { QJsonValueRef(&o, layout.slot[k]) = v; };
    set(KLapNum, lap->lapNum);
    set(KLapId, lap->lapId);
    set(KTimestamp, double(lap->timestamp));
    set(KLapStartTimestamp, double(lap->lapStartTimestamp));
    set(KLapTime, lap->lapTime);
    set(KAvgLapTime, lap->avgLapTime);
    set(KTransponderId, lap->transponderId);
    set(KCurrentLapNum, lap->currentLapNum);
    set(KLapCommand, lap->lapCommand);
    set(KLapPosition, keyOk ? lap->positionAtLap() : 0);
    set(KPosChange, keyOk && !lap->isPit() ? posIt->posChange : 0);
    if (!lap->hits.isEmpty())
        set(KBatteryVoltage, lap->hits.last()->batteryVoltage);
    set(KCarId, lap->carId);
    set(KClientId, lap->clientId());
    set(KPilotId, lap->pilotId);
    set(KChangingPilotId, lap->changingPilotId);
    set(KCompetitorId, c ? c->competitorId : -1);
    if (lap->dbId != -1)
        set(KDbId, double(lap->dbId));
    // Sized once from a list of zeros (appending grows it step by step).
    if (cache.zeroSectors.size() != m_run.sectorsCount) {
        cache.zeroSectors = QJsonArray();
        for (int k = 0; k < m_run.sectorsCount; ++k)
            cache.zeroSectors.append(0);
    }
    QJsonArray sectors = cache.zeroSectors;
    for (int k = 0; k < m_run.sectorsCount; ++k) {
        const int i = sectorIndexFor(k);
        QJsonValueRef(&sectors, k) = (i >= 0 && i < RunLap::MaxSectors) ? lap->sectorEntries[i].time : 0;
    }
    set(KSectors, sectors);
    // The type and flag lists: what each lists, as codes (1-7 the names, SectorCode + m
    // BESTSECTOR_m).
    int codes[8 + RunLap::MaxSectors];
    int n = 0;
    const int typeBits[] = {RunLap::INVALID, RunLap::PITIN, RunLap::PITOUT, 0, RunLap::DELETED, RunLap::REJECTED,
                            RunLap::MANUAL};
    for (int b = 0; b < 7; ++b) {
        if (b == 3 ? !lap->isComplete : lap->has(typeBits[b]))
            codes[n++] = b + 1;
    }
    set(KLapType, listOfCodes(cache, codes, n, LapTypeNames, true));
    set(KIntLapType, int(lap->intLapType));
    n = 0;
    const int flagBits[] = {RunLap::GREEN, RunLap::FINISH, RunLap::WARMUP, RunLap::YELLOW, RunLap::RED};
    for (int b = 0; b < 5; ++b) {
        if (lap->hasFlag(flagBits[b]))
            codes[n++] = b + 1;
    }
    if (lap->forceRestart)
        codes[n++] = 6;
    int marks[1 + RunLap::MaxSectors];
    const int markCount = updateBestMarks(lap, marks);
    for (int i = 0; i < markCount; ++i)
        codes[n++] = marks[i] == BestLapMark ? 7 : SectorCode + marks[i];
    set(KLapFlags, listOfCodes(cache, codes, n, LapFlagNames, false));
    set(KIntLapFlags, int(lap->intLapFlags));
    set(KIsComplete, lap->isComplete);
    // Keys a lap carries only sometimes, taken out last (the slots above would move).
    if (lap->dbId == -1)
        o.remove(QStringLiteral("dbId"));
    if (lap->hits.isEmpty())
        o.remove(QStringLiteral("batteryVoltage"));
    return o;
}

QJsonObject RunResultsBuilder::plainLapJson(RunLap *lap)
{
    RunCompetitor *c = lap->competitor;
    const int key = lap->positionKey();
    auto posIt = c ? c->findPosition(key) : PositionTable::const_iterator();
    const bool keyOk = c && posIt != c->positions.constEnd();
    // Every key a lap always carries, set below: filled in place, the object is allocated at
    // its size once instead of growing key by key (a full list holds about 100,000 laps).
    static const QJsonObject lapTemplate = [] {
        QJsonObject t;
        for (const char *k : {"lapNum", "lapId", "timestamp", "lapStartTimestamp", "lapTime", "avgLapTime",
                              "transponderId", "currentLapNum", "lapCommand", "lapPosition", "posChange", "name",
                              "num", "carId", "carModel", "clientId", "pilotId", "changingPilotId", "competitorId",
                              "sectors", "lapType", "intLapType", "lapFlags", "intLapFlags", "isComplete"})
            t.insert(QLatin1String(k), 0);
        return t;
    }();
    QJsonObject o = lapTemplate;
    o.insert(QStringLiteral("lapNum"), lap->lapNum);
    o.insert(QStringLiteral("lapId"), lap->lapId);
    o.insert(QStringLiteral("timestamp"), double(lap->timestamp));
    o.insert(QStringLiteral("lapStartTimestamp"), double(lap->lapStartTimestamp));
    o.insert(QStringLiteral("lapTime"), lap->lapTime);
    o.insert(QStringLiteral("avgLapTime"), lap->avgLapTime);
    o.insert(QStringLiteral("transponderId"), lap->transponderId);
    o.insert(QStringLiteral("currentLapNum"), lap->currentLapNum);
    o.insert(QStringLiteral("lapCommand"), lap->lapCommand);
    o.insert(QStringLiteral("lapPosition"), keyOk ? lap->positionAtLap() : 0);
    o.insert(QStringLiteral("posChange"), keyOk && !lap->isPit() ? posIt->posChange : 0);
    if (!lap->hits.isEmpty())
        o.insert(QStringLiteral("batteryVoltage"), lap->hits.last()->batteryVoltage);
    o.insert(QStringLiteral("name"), c ? lap->name() : flagLapName(lap->lapCommand));
    o.insert(QStringLiteral("num"), lap->num());
    o.insert(QStringLiteral("carId"), lap->carId);
    o.insert(QStringLiteral("carModel"), lap->carModel());
    o.insert(QStringLiteral("clientId"), lap->clientId());
    o.insert(QStringLiteral("pilotId"), lap->pilotId);
    o.insert(QStringLiteral("changingPilotId"), lap->changingPilotId);
    o.insert(QStringLiteral("competitorId"), c ? c->competitorId : -1);
    if (lap->dbId != -1)
        o.insert(QStringLiteral("dbId"), double(lap->dbId));
    QJsonArray sectors;
    for (int k = 0; k < m_run.sectorsCount; ++k) {
        const int i = sectorIndexFor(k);
        sectors.append((i >= 0 && i < RunLap::MaxSectors) ? lap->sectorEntries[i].time : 0);
    }
    o.insert(QStringLiteral("sectors"), sectors);
    QJsonArray type;
    if (lap->has(RunLap::INVALID)) type.append(QStringLiteral("INVALID"));
    if (lap->has(RunLap::PITIN)) type.append(QStringLiteral("PITIN"));
    if (lap->has(RunLap::PITOUT)) type.append(QStringLiteral("PITOUT"));
    if (!lap->isComplete) type.append(QStringLiteral("INCOMPLETE"));
    if (lap->has(RunLap::DELETED)) type.append(QStringLiteral("DELETED"));
    if (lap->has(RunLap::REJECTED)) type.append(QStringLiteral("REJECTED"));
    if (lap->has(RunLap::MANUAL)) type.append(QStringLiteral("MANUAL"));
    o.insert(QStringLiteral("lapType"), type);
    o.insert(QStringLiteral("intLapType"), int(lap->intLapType));
    QJsonArray flags;
    if (lap->hasFlag(RunLap::GREEN)) flags.append(QStringLiteral("GREEN"));
    if (lap->hasFlag(RunLap::FINISH)) flags.append(QStringLiteral("FINISH"));
    if (lap->hasFlag(RunLap::WARMUP)) flags.append(QStringLiteral("WARMUP"));
    if (lap->hasFlag(RunLap::YELLOW)) flags.append(QStringLiteral("YELLOW"));
    if (lap->hasFlag(RunLap::RED)) flags.append(QStringLiteral("RED"));
    if (lap->forceRestart) flags.append(QStringLiteral("FORCERESTART"));
    int marks[1 + RunLap::MaxSectors];
    const int markCount = updateBestMarks(lap, marks);
    for (int i = 0; i < markCount; ++i)
        flags.append(marks[i] == BestLapMark ? QStringLiteral("BESTLAP") : QStringLiteral("BESTSECTOR_%1").arg(marks[i]));
    o.insert(QStringLiteral("lapFlags"), flags);
    o.insert(QStringLiteral("intLapFlags"), int(lap->intLapFlags));
    o.insert(QStringLiteral("isComplete"), lap->isComplete);
    return o;
}

namespace {

// One step of a 64-bit hash (the round of xxHash64).
inline quint64 printStep(quint64 h, quint64 v)
{
    h += v * 0xC2B2AE3D27D4EB4FULL;
    h = (h << 31) | (h >> 33);
    return h * 0x9E3779B185EBCA87ULL;
}

quint64 printValue(quint64 h, const QJsonValue &v)
{
    h = printStep(h, quint64(v.type()));
    switch (v.type()) {
    case QJsonValue::Bool:
        return printStep(h, v.toBool() ? 1 : 0);
    case QJsonValue::Double: {
        const double d = v.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        return printStep(h, bits);
    }
    case QJsonValue::String: {
        const QString s = v.toString();
        h = printStep(h, quint64(s.size()));
        const ushort *u = s.utf16();
        int i = 0;
        for (; i + 4 <= s.size(); i += 4) {
            quint64 w;
            std::memcpy(&w, u + i, sizeof w);
            h = printStep(h, w);
        }
        quint64 w = 0;
        for (int k = 0; i < s.size(); ++i, ++k)
            w |= quint64(u[i]) << (16 * k);
        return printStep(h, w);
    }
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        h = printStep(h, quint64(a.size()));
        for (const QJsonValue &e : a)
            h = printValue(h, e);
        return h;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        h = printStep(h, quint64(o.size()));
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            h = printValue(h, it.key());
            h = printValue(h, it.value());
        }
        return h;
    }
    default:
        return h;
    }
}

} // namespace

// A lap object's keys are those of the layout but the two it carries only sometimes: their
// presence and the values in key order make the print.
quint64 RunResultsBuilder::lapPrint(const QJsonObject &o)
{
    quint64 h = printStep(0x27D4EB2F165667C5ULL, quint64(o.size()));
    h = printStep(h, (o.contains(QLatin1String("dbId")) ? 1 : 0) | (o.contains(QLatin1String("batteryVoltage")) ? 2 : 0));
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        h = printValue(h, it.value());
    return h;
}

QJsonObject RunResultsBuilder::lapsJson(int mode, bool emitLaps)
{
    m_lapsUpdate = QJsonObject();
    if (m_run.batch)
        return m_lapsUpdate;
    m_owner.lapsUpdateBegins(mode == 0);
    QJsonArray list;
    const bool keep = mode == 0 && m_keepFullLaps && emitLaps && m_run.plugin;
    m_keepFullLaps = false;
    m_fullLaps = QJsonArray();
    m_fullLapsOrder.clear();
    m_fullLapsStale.clear();
    m_fullLapsAvg.clear();
    m_fullLapsCars.clear();
    if (mode == 0) {
        // The client takes the whole list in place of what it held.
        ++m_sentEpoch;
        const int n = m_run.laps.size();
        // A long list is built by several threads (its objects are mostly fresh memory, slow to
        // touch first), each a stretch in order with its own cache.
        const int workers = parallelLapsFrom > 0 && n >= parallelLapsFrom
            ? qBound(1, QThread::idealThreadCount(), 4) : 1;
        struct Part {
            QVector<QJsonObject> objects;
            QVector<int> stale;
        };
        std::vector<Part> parts(static_cast<size_t>(workers));
        std::vector<LapJsonCache> caches(static_cast<size_t>(workers - 1));
        auto build = [&](int w) {
            Part &part = parts[size_t(w)];
            LapJsonCache &cache = w == 0 ? m_lapCache : caches[size_t(w - 1)];
            const int from = int(qint64(n) * w / workers);
            const int to = int(qint64(n) * (w + 1) / workers);
            part.objects.reserve(to - from);
            for (int i = from; i < to; ++i) {
                RunLap *l = m_run.laps.at(i);
                const int type = l->intLapType;
                part.objects.append(lapJson(l, cache));
                noteSent(l, lapPrint(part.objects.last()));
                // lapJson sends the type bits it had, then moves them: such a lap is built again.
                if (keep && l->intLapType != type)
                    part.stale.append(i);
            }
        };
        std::vector<std::thread> threads;
        for (int w = 1; w < workers; ++w) {
            try {
                threads.emplace_back(build, w);
            } catch (const std::system_error &) {
                build(w); // no thread to be had: this one builds the stretch
            }
        }
        build(0);
        for (std::thread &t : threads)
            t.join();
        for (const Part &part : parts) {
            for (const QJsonObject &o : part.objects)
                list.append(o);
            if (keep)
                m_fullLapsStale += part.stale;
        }
        if (keep) {
            m_fullLapsAvg.reserve(n);
            for (const RunLap *l : qAsConst(m_run.laps))
                m_fullLapsAvg.append(l->avgLapTime);
            m_fullLaps = list;
            m_fullLapsOrder = m_run.laps;
            m_fullLapsCars = m_run.cars ? *m_run.cars : QMap<int, RunCar>();
        }
    } else {
        // A lap listed and then taken out of the run by the same edit leaves the client's list.
        for (const QList<RunLap *> *marked : {&m_run.updatedLaps, &m_run.refreshLaps}) {
            for (RunLap *l : *marked) {
                if (l->runIndex >= 0) {
                    // Laps an edit marks without changing what they show are left out here:
                    // the marks follow what an edit touched, the clients want what changed.
                    const QJsonObject o = lapJson(l);
                    const quint64 print = lapPrint(o);
                    if (dropUnchangedLaps && l->sentEpoch == m_sentEpoch && l->sentPrint == print)
                        continue;
                    noteSent(l, print);
                    list.append(o);
                } else {
                    m_owner.lapLeftRun(l);
                }
            }
        }
    }
    return lapsPayload(list, mode == 0, emitLaps);
}

QJsonObject RunResultsBuilder::resendFullLaps(bool keepAgain)
{
    if (m_run.batch || m_fullLapsOrder.isEmpty() || !m_run.deletedLaps.isEmpty() || m_fullLapsOrder != m_run.laps) {
        m_keepFullLaps = keepAgain;
        return lapsJson(0, true);
    }
    QJsonArray list = m_fullLaps;
    m_fullLaps = QJsonArray();
    auto rebuild = [&](RunLap *l) {
        const int i = (l->runIndex >= 0 && l->runIndex < m_run.laps.size() && m_run.laps.at(l->runIndex) == l)
            ? l->runIndex : m_run.laps.indexOf(l);
        if (i >= 0) {
            const QJsonObject o = lapJson(l);
            noteSent(l, lapPrint(o));
            list[i] = o;
        }
    };
    for (int i : qAsConst(m_fullLapsStale))
        rebuild(m_run.laps.at(i));
    // The stints set a stint's closing lap's average without marking the lap.
    for (int i = 0; i < m_run.laps.size(); ++i) {
        if (m_run.laps.at(i)->avgLapTime != m_fullLapsAvg.at(i))
            rebuild(m_run.laps.at(i));
    }
    for (RunLap *l : qAsConst(m_run.updatedLaps))
        rebuild(l);
    for (RunLap *l : qAsConst(m_run.refreshLaps))
        rebuild(l);
    m_fullLapsStale.clear();
    m_fullLapsAvg.clear();
    if (keepAgain && m_run.plugin) {
        // Every lap of the list is now as a full build gives it (the stale ones rebuilt).
        m_fullLaps = list;
        m_fullLapsAvg.reserve(m_run.laps.size());
        for (const RunLap *l : qAsConst(m_run.laps))
            m_fullLapsAvg.append(l->avgLapTime);
        m_fullLapsCars = m_run.cars ? *m_run.cars : QMap<int, RunCar>();
    } else {
        m_fullLapsOrder.clear();
        m_fullLapsCars.clear();
    }
    m_lapsUpdate = QJsonObject();
    return lapsPayload(list, true, true);
}

QJsonObject RunResultsBuilder::lapsPayload(const QJsonArray &list, bool reloadAll, bool emitLaps)
{
    m_lapsUpdate.insert(QStringLiteral("runName"), m_run.runName);
    m_lapsUpdate.insert(QStringLiteral("runId"), m_run.runId);
    m_lapsUpdate.insert(QStringLiteral("fromArchive"), m_run.fromArchive);
    m_lapsUpdate.insert(QStringLiteral("sectorsCount"), m_run.sectorsCount);
    m_lapsUpdate.insert(QStringLiteral("laps"), list);
    QJsonArray deleted;
    for (RunLap *l : qAsConst(m_run.deletedLaps)) {
        l->sentEpoch = 0; // the client no longer holds it
        QJsonObject d;
        d.insert(QStringLiteral("lapId"), l->lapId);
        d.insert(QStringLiteral("timestamp"), double(l->timestamp));
        deleted.append(d);
    }
    m_owner.deletedLapsSent();
    m_lapsUpdate.insert(QStringLiteral("deletedLaps"), deleted);
    m_lapsUpdate.insert(QStringLiteral("startType"), m_run.startType);
    m_lapsUpdate.insert(QStringLiteral("raceId"), m_run.raceId);
    m_lapsUpdate.insert(QStringLiteral("raceName"), m_run.raceName);
    if (reloadAll)
        m_lapsUpdate.insert(QStringLiteral("reloadAll"), true);
    if (emitLaps && m_run.plugin) {
        emitEvent(RunEvent::runUpdated(), m_lapsUpdate);
        if (!m_run.raceUpdate.isEmpty())
            emitEvent(RunEvent::removeLapsFromRun(), m_run.raceUpdate);
    }
    return m_lapsUpdate;
}

bool RunResultsBuilder::fullLapsKeptFor(const QMap<int, RunCar> *carMap) const
{
    return !m_fullLapsOrder.isEmpty() && m_fullLapsOrder == m_run.laps
        && sameCars(carMap ? *carMap : QMap<int, RunCar>(), m_fullLapsCars);
}

bool RunResultsBuilder::sameCars(const QMap<int, RunCar> &a, const QMap<int, RunCar> &b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key() || i->id != j->id || i->transponderId != j->transponderId || i->num != j->num
            || i->name != j->name)
            return false;
    }
    return true;
}
