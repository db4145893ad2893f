#include "runstints.h"

#include "lapvaneclock.h"
#include "runcompetitor.h"

#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <iterator>
#include <limits>

void RunStints::setStintAvg(RunLap *lap, int avg)
{
    lap->avgLapTime = avg;
    if (!avgChangedLaps.contains(lap))
        avgChangedLaps.append(lap);
}

void RunStints::dropAvgHolders(const RunCompetitor *owner, QList<RunLap *> &openers)
{
    // Every stint was computed: a pit lap holding an average it was not given now opens none.
    int same = 0;
    while (same < avgHolders.size() && same < openers.size() && avgHolders.at(same) == openers.at(same))
        ++same;
    for (int k = same; k < avgHolders.size(); ++k) {
        RunLap *l = avgHolders.at(k);
        if (l->avgLapTime != 0 && l->competitor == owner && !openers.contains(l))
            setStintAvg(l, 0);
    }
    avgHolders.swap(openers);
}

void RunStints::computeValues(RunCompetitor &c, qint64 runStartTs, bool appended)
{
    stintsStale = false;
    c.currentTeamPilotId = -1;
    // The count only: a copy of the array would make every replace below copy it whole.
    const int beforeCount = intervals.size();
    QVector<StintValues> beforeValues;
    beforeValues.swap(stintValues);
    // A passing that only appended a lap after everything else leaves the closed stints as
    // they were: only the open one is computed again, and with pit laps appended those it
    // opened (see closedStintsKept).
    const bool reuse = appended && c.keepWork && closedStintsKept && !c.trackLaps.isEmpty()
        && c.pitLaps.size() >= keptPitCount && c.pauseLaps.size() == keptPauseCount
        && beforeValues.size() == keptClosed + 1 && beforeCount == beforeValues.size()
        && (keptPitIndex < 0 || c.pitLaps.at(keptPitIndex) == keptOpener);
    const bool pitsAppended = reuse && c.pitLaps.size() > keptPitCount;
    closedStintsKept = false;
    if (!c.keepWork)
        beforeValues.clear();
    const bool totalsShown = !pilotsTotal.isEmpty();
    pilotsTotal = QJsonArray();
    QMap<int, qint64> pilotIntervalMap;
    if (c.trackLaps.isEmpty() && c.pitLaps.isEmpty()) {
        intervals = QJsonArray();
        QList<RunLap *> none;
        dropAvgHolders(&c, none);
        // Reported empty, or the clients keep the stints it had.
        if (beforeCount > 0 || totalsShown)
            intervalsChanged = true;
        return;
    }
    // The elements whose values are unchanged stay where they are in the array (nearly always
    // all but the current stint's); the others are replaced, appended or dropped below.
    if (beforeValues.isEmpty())
        intervals = QJsonArray();

    auto earlier = [](const RunLap *a, const RunLap *b) { return a->timestamp < b->timestamp; };
    QList<RunLap *> events;
    QList<int> starts;
    bool merged = true;
    // The open stint's values before this call, when the closed ones are kept.
    StintValues openBefore{};
    if (reuse) {
        // The closed stints' values stay where they are (a copy of them all, names too, per
        // passing otherwise); the open stint's are set aside to be compared.
        stintValues.swap(beforeValues);
        openBefore = stintValues.takeLast();
        // The open stint's events only: its pit lap and what follows it in both lists.
        if (keptPitIndex >= 0) {
            events.reserve(1 + c.pitLaps.size() - keptPitIndex + c.pauseLaps.size() - keptPauseIndex);
            events.append(keptOpener);
            std::merge(c.pitLaps.cbegin() + keptPitIndex + 1, c.pitLaps.cend(), c.pauseLaps.cbegin() + keptPauseIndex,
                       c.pauseLaps.cend(), std::back_inserter(events), earlier);
            starts.append(0);
        } else {
            std::merge(c.pitLaps.cbegin(), c.pitLaps.cend(), c.pauseLaps.cbegin(), c.pauseLaps.cend(),
                       std::back_inserter(events), earlier);
            starts.append(-1);
        }
        // A pit entry appended closes the open stint and opens the next.
        for (int k = starts.last() + 1; k < events.size(); ++k) {
            if (events.at(k)->isPitStop())
                starts.append(k);
        }
        ++stintsReused;
        stintsReusedOverPits += pitsAppended;
    } else {
        // The pit and pause laps are scattered over the heap: fetched together before they are read.
        for (const QList<RunLap *> *list : {&c.pitLaps, &c.pauseLaps}) {
            for (const RunLap *l : *list)
                __builtin_prefetch(&l->timestamp);
        }
        if (std::is_sorted(c.pitLaps.cbegin(), c.pitLaps.cend(), earlier)
            && std::is_sorted(c.pauseLaps.cbegin(), c.pauseLaps.cend(), earlier)) {
            // Both lists are kept in time order: merged, a pit lap before a pause lap of the same
            // time, as the stable sort of the two lists one after the other gives.
            events.reserve(c.pitLaps.size() + c.pauseLaps.size());
            std::merge(c.pitLaps.cbegin(), c.pitLaps.cend(), c.pauseLaps.cbegin(), c.pauseLaps.cend(),
                       std::back_inserter(events), earlier);
        } else {
            merged = false;
            events = c.pitLaps + c.pauseLaps;
            std::stable_sort(events.begin(), events.end(), earlier);
        }
        starts.append(-1);
        for (int k = 0; k < events.size(); ++k) {
            if (events.at(k)->isPitStop())
                starts.append(k);
        }
    }
    auto pilotNameOf = [&c](int id) {
        if (!c.pilots)
            return QString();
        const auto it = c.pilots->constFind(id);
        return it != c.pilots->constEnd() ? it->name : QString();
    };
    // Each stint reads its pit lap and the laps just after it, scattered over a heap that grows
    // with the run: fetched together here instead of one miss after another below.
    for (int sIdx : qAsConst(starts)) {
        if (sIdx < 0)
            continue;
        const RunLap *E = events.at(sIdx);
        for (const char *b = reinterpret_cast<const char *>(E); b < reinterpret_cast<const char *>(E + 1); b += 64)
            __builtin_prefetch(b);
        const int ei = E->stintIndexHint;
        for (int k = qMax(0, ei + 1); ei >= 0 && k < c.allLaps.size() && k <= ei + 3; ++k) {
            const RunLap *l = c.allLaps.at(k);
            __builtin_prefetch(&l->lapCommand);
            __builtin_prefetch(&l->timestamp);
            __builtin_prefetch(&l->cumulativeTime);
        }
    }
    const qint64 now = c.now();
    QList<RunLap *> openers; // those given a non-zero average
    int numOrder = stintValues.size() + 1;
    int prevPilot = stintValues.isEmpty() ? -1 : stintValues.last().pilot;
    int prevTime = stintValues.isEmpty() ? 0 : stintValues.last().intervalTime;
    // Whether the closed stints may be kept by the next appending passing: each read only laps
    // before the last stint's pit lap, and none of them is open.
    bool closedSelfContained = merged;
    int lastOpenerIndex = -1; // the last stint's pit lap in allLaps
    int furthestRead = -1;    // the furthest lap of allLaps a closed stint read
    for (int si = 0; si < starts.size(); ++si) {
        const int sIdx = starts.at(si);
        const bool lastStint = si + 1 == starts.size();
        qint64 startTime;
        int startLap;
        int pilot;
        int startCum;
        RunLap *E = nullptr;
        if (sIdx < 0) {
            startTime = runStartTs;
            startLap = 0;
            pilot = !c.trackLaps.isEmpty() ? c.trackLaps.first()->pilotId
                                         : (!c.pitLaps.isEmpty() ? c.pitLaps.first()->pilotId : c.pilotId);
            startCum = c.trackLaps.isEmpty() ? 0 : c.trackLaps.first()->cumulativeTime;
            if (c.trackLaps.isEmpty())
                closedSelfContained = false;
        } else {
            E = events.at(sIdx);
            pilot = E->changingPilotId != -1 ? E->changingPilotId : E->pilotId;
            startTime = E->timestamp;
            startLap = E->lapNum;
            startCum = E->cumulativeTime;
            // The stints are recomputed on every passing: the pit lap is nearly always where it was.
            int ei = E->stintIndexHint;
            if (ei < 0 || ei >= c.allLaps.size() || c.allLaps.at(ei) != E) {
                ei = RunCompetitor::indexOfLap(E, c.allLaps);
                E->stintIndexHint = ei;
            }
            bool found = false;
            for (int k = qMax(0, ei); k < c.allLaps.size(); ++k) {
                if (c.allLaps.at(k)->isTrack() && c.allLaps.at(k)->timestamp >= E->timestamp) {
                    startCum = c.allLaps.at(k)->cumulativeTime;
                    if (!lastStint)
                        furthestRead = qMax(furthestRead, k);
                    found = true;
                    break;
                }
            }
            if (!found && !lastStint)
                closedSelfContained = false;
            if (lastStint)
                lastOpenerIndex = ei;
        }
        bool pauseOpen = false;
        qint64 pauseStart = 0, pauseTotal = 0, endTime = 0, pitTimeV = 0;
        int endLap = 0, endCum = 0;
        const RunLap *closedBy = nullptr;
        for (int j = sIdx + 1; j < events.size(); ++j) {
            const RunLap *ev = events.at(j);
            if (ev->isPitStop()) {
                closedBy = ev;
                break;
            }
            if (ev->lapCommand == RunLine::Red) {
                if (!pauseOpen) {
                    pauseOpen = true;
                    pauseStart = ev->timestamp;
                }
                endTime = ev->timestamp;
            } else if (ev->lapCommand == RunLine::Green) {
                if (pauseOpen) {
                    pauseTotal += ev->timestamp - pauseStart;
                    pauseOpen = false;
                }
            } else if (ev->has(RunLap::PITOUT)) {
                pitTimeV = ev->timestamp - startTime;
            }
        }
        if (closedBy && !pauseOpen) {
            endLap = closedBy->lapNum - 1;
            endTime = closedBy->timestamp;
            endCum = closedBy->cumulativeTime;
        }
        bool current = false;
        if (endLap == 0) {
            current = true;
            if (!lastStint)
                closedSelfContained = false; // reads the newest lap and the clock
            if (!pauseOpen) {
                const RunLap *last = c.trackLaps.isEmpty() ? nullptr : c.trackLaps.last();
                endLap = last ? last->lapNum - (last->isComplete ? 0 : 1) : 0;
                endTime = c.state() == RunCompetitor::Finished ? c.distanceTimestamp : now;
                endCum = last ? last->cumulativeTime : 0;
            }
        }
        // No start yet (a warm-up): no time driven; computed wide, as the clock's values are.
        const qint64 driven = startTime > 0 ? endTime - startTime - pauseTotal : 0;
        const int intervalTime = int(qBound<qint64>(0, driven, std::numeric_limits<qint32>::max()));
        const int avg = (endCum != 0 && endLap > startLap) ? (endCum - startCum) / (endLap - startLap) : 0;

        StintValues v{c.competitorId, pilot, prevPilot, numOrder, intervalTime, startLap, endLap,
                      int(pitTimeV), avg, numOrder > 1 ? prevTime : 0, startTime, endTime, current,
                      pilotNameOf(pilot), pilotNameOf(prevPilot)};
        const int at = stintValues.size();
        const StintValues *was = reuse ? (at == keptClosed ? &openBefore : nullptr)
                                       : (at < beforeValues.size() ? &beforeValues.at(at) : nullptr);
        if (was && at < beforeCount && at < intervals.size() && *was == v) {
            // intervals.at(at) is as it was: kept as it is.
        } else {
            QJsonObject o;
            o.insert(QStringLiteral("competitorId"), c.competitorId);
            o.insert(QStringLiteral("pilotId"), pilot);
            o.insert(QStringLiteral("pilotName"), v.pilotName);
            o.insert(QStringLiteral("prevPilotId"), prevPilot);
            o.insert(QStringLiteral("prevPilotName"), v.prevPilotName);
            o.insert(QStringLiteral("numOrder"), numOrder);
            o.insert(QStringLiteral("intervalTime"), intervalTime);
            o.insert(QStringLiteral("startLap"), startLap);
            o.insert(QStringLiteral("endLap"), endLap);
            o.insert(QStringLiteral("startTime"), double(startTime));
            o.insert(QStringLiteral("endTime"), double(endTime));
            o.insert(QStringLiteral("pitTime"), int(pitTimeV));
            o.insert(QStringLiteral("avgLapTime"), avg);
            if (numOrder > 1)
                o.insert(QStringLiteral("prevIntervalTime"), prevTime);
            if (current)
                o.insert(QStringLiteral("isCurrent"), true);
            if (at < intervals.size())
                intervals.replace(at, o);
            else
                intervals.append(o);
        }
        stintValues.append(std::move(v));

        if (sIdx < 0)
            firstIntervalAvgLapTime = avg;
        else {
            if (E->avgLapTime != avg)
                setStintAvg(E, avg);
            if (avg != 0 && !reuse)
                openers.append(E);
            else if (avg != 0 && (avgHolders.isEmpty() || avgHolders.last() != E) && !avgHolders.contains(E))
                avgHolders.append(E); // the closed stints' pit laps hold what they held
        }
        prevPilot = pilot;
        prevTime = intervalTime;
        ++numOrder;
    }

    while (intervals.size() > stintValues.size())
        intervals.removeLast();
    if (!reuse)
        dropAvgHolders(&c, openers);

    if (reuse && !pitsAppended) {
        // The kept state stays valid: the pit lap and the list positions are unchanged.
        closedStintsKept = true;
    } else if (c.keepWork && closedSelfContained && (starts.size() == 1 || furthestRead < lastOpenerIndex)) {
        closedStintsKept = true;
        // Kept stints read laps before those computed now.
        if (furthestRead >= 0)
            keptFurthestRead = c.allLaps.at(furthestRead);
        else if (!reuse)
            keptFurthestRead = nullptr;
        keptClosed = stintValues.size() - 1;
        keptPitCount = c.pitLaps.size();
        keptPauseCount = c.pauseLaps.size();
        keptOpener = starts.last() < 0 ? nullptr : events.at(starts.last());
        keptPitIndex = keptOpener ? c.pitLaps.lastIndexOf(keptOpener) : -1;
        keptPauseIndex = 0;
        if (keptOpener) {
            // Merged after the pit lap: the pause laps not earlier than it.
            while (keptPauseIndex < c.pauseLaps.size() && c.pauseLaps.at(keptPauseIndex)->timestamp < keptOpener->timestamp)
                ++keptPauseIndex;
        }
        if (keptOpener && keptPitIndex < 0)
            closedStintsKept = false;
    }

    // The pilots' totals from every stint's values (in memory beside the elements).
    QMap<int, int> lastAvg;
    QMap<int, int> sessions;
    int currentSession = 0;
    for (const StintValues &s : qAsConst(stintValues)) {
        lastAvg[s.pilot] = s.avg;
        pilotIntervalMap[s.pilot] += s.intervalTime;
        sessions[s.pilot] += 1;
        if (s.current) {
            c.currentTeamPilotId = s.pilot;
            currentSession = s.intervalTime;
        }
    }

    int pending = c.pendingPilotChange.isEmpty() ? -1 : c.pendingPilotChange.value(QStringLiteral("pilotId")).toInt(-1);
    const int current = c.currentPilotId();
    QList<QJsonObject> totals;
    for (auto it = pilotIntervalMap.constBegin(); it != pilotIntervalMap.constEnd(); ++it) {
        QJsonObject t;
        t.insert(QStringLiteral("pilotId"), it.key());
        t.insert(QStringLiteral("totalTime"), int(it.value()));
        t.insert(QStringLiteral("sessionsCount"), sessions.value(it.key()));
        t.insert(QStringLiteral("lastAvgLapTime"), lastAvg.value(it.key()));
        if (it.key() == current)
            t.insert(QStringLiteral("currentSession"), currentSession);
        if (pending != -1 && it.key() == pending) {
            t.insert(QStringLiteral("pendingChange"), true);
            pending = -1;
        }
        totals.append(t);
    }
    if (pending != -1) {
        QJsonObject t;
        t.insert(QStringLiteral("pilotId"), pending);
        t.insert(QStringLiteral("pendingChange"), true);
        totals.append(t);
    }
    std::stable_sort(totals.begin(), totals.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("totalTime")).toInt(0) > b.value(QStringLiteral("totalTime")).toInt(0);
    });
    for (const QJsonObject &t : qAsConst(totals))
        pilotsTotal.append(t);
    intervalsChanged = true;
}
