#include "lapranking.h"

#include "laprankingowner.h"
#include "runcompetitor.h"

#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

void LapRanking::rebuildLapPositions()
{
    // Every key, sector keys too, in ascending order: a key's change is counted from the
    // position at the key before it.
    std::vector<int> keys;
    for (RunCompetitor *c : qAsConst(m_competitors)) {
        c->rebuildPositions();
        c->changesSectorsCount = c->sectorsCount;
        for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it)
            keys.push_back(it.key());
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    fillRankInfo();
    m_rankInfoValid = true;
    for (int key : keys)
        positionsAtKey(key);
    m_rankInfoValid = false;
}

bool LapRanking::readUncountedTail(const RunCompetitor *c)
{
    return !c->trackLaps.isEmpty() && !RunCompetitor::countsOnTrack(c->trackLaps.last());
}

bool LapRanking::lapKeyLess(const RunCompetitor *a, const RunCompetitor *b, int key)
{
    auto ia = a->findPosition(key);
    auto ib = b->findPosition(key);
    if (ia != a->positions.constEnd() && ib != b->positions.constEnd())
        return ia->timestamp < ib->timestamp;
    if (a->distance != b->distance)
        return a->distance > b->distance;
    auto da = a->findPosition(a->distance);
    auto db = b->findPosition(b->distance);
    const qint64 ta = da == a->positions.constEnd() ? 0 : da->timestamp;
    const qint64 tb = db == b->positions.constEnd() ? 0 : db->timestamp;
    return ta < tb;
}

void LapRanking::fillRankInfo()
{
    bool sameField = m_rankSequence.size() == 2 * m_competitors.size();
    m_rankSequence.resize(2 * m_competitors.size());
    // A competitor whose entries did not change since the last pass keeps its values (the last
    // key is a walk down the map, for every competitor on every pass).
    const int before = m_rankInfo.size();
    m_rankInfo.resize(m_competitors.size());
    int n = 0;
    bool anyTimePenalty = false, anyUncountedTail = false;
    settleKeys();
    const quint64 countingChanges = lapCountingChanges();
    for (RunCompetitor *c : qAsConst(m_competitors)) {
        RankInfo &r = m_rankInfo[n];
        const bool unchanged = keepRankings && n < before && r.c == c && r.serial == c->serial && r.distance == c->distance
            && !c->positionsReset && c->positionsTouched.isEmpty();
        if (!unchanged) {
            // The first key and the keys around a restart lie in entries of hours ago (cold
            // memory): kept while every entry changed since lies above them.
            const bool sameHolder = keepRankings && n < before && r.c == c && r.serial == c->serial
                && !c->positionsReset && r.lastKey >= r.firstKey;
            int lowestTouched = std::numeric_limits<int>::max();
            for (int key : qAsConst(c->positionsTouched))
                lowestTouched = qMin(lowestTouched, key);
            const RankInfo old = r;
            r = RankInfo{c, 0, -1, c->distance, 0, c->serial, -1, -1};
            if (keepRankings && n < before && old.c == c && old.serial == c->serial)
                r.tail = old.tail;
            if (!c->positions.isEmpty()) {
                r.firstKey = sameHolder && lowestTouched > old.firstKey ? old.firstKey : c->positions.firstKey();
                r.lastKey = c->positions.lastKey();
                auto d = c->findPosition(c->distance);
                r.distanceTs = d == c->positions.constEnd() ? 0 : d->timestamp;
                r.lowEnd = r.highStart = r.lastKey;
                // Laps after a restart run on keys far above the earlier ones: a ranking of a key
                // in between needs no look-up in this competitor's entries.
                const int split = r.lastKey - r.lastKey % RunLap::RestartKeyStep;
                r.split = split;
                if (sameHolder && old.splitFound && old.split == split && lowestTouched > old.highStart) {
                    r.highStart = old.highStart;
                    r.lowEnd = old.lowEnd;
                    r.splitFound = true;
                } else {
                    auto high = c->positions.lowerBound(split);
                    if (split <= r.lastKey && high != c->positions.constEnd() && high != c->positions.constBegin()) {
                        r.highStart = high.key();
                        r.lowEnd = std::prev(high).key();
                        r.splitFound = true;
                    }
                }
            }
        }
        r.lastTsRead = false;
        r.asOfFrom = 1;
        r.asOfUntil = 0;
        r.timePenalty = c->penaltyValue(PenaltyType::totalTime()) != 0;
        anyTimePenalty = anyTimePenalty || r.timePenalty;
        KeptTail &tail = r.tail;
        if (!tail.known || tail.listChanges != c->trackLaps.changes() || tail.countingChanges != countingChanges) {
            tail = {readUncountedTail(c), c->trackLaps.changes(), countingChanges, keepRankings};
        } else if (checkKeptTail && tail.uncounted != readUncountedTail(c)) {
            qFatal("LapRanking: kept newest-lap state differs from the lap");
        }
        anyUncountedTail = anyUncountedTail || tail.uncounted;
        // The neighbour keys follow the sector count.
        const quint64 seq[2] = {c->serial, quint64(c->sectorsCount)};
        for (int k = 0; k < 2; ++k) {
            sameField = sameField && m_rankSequence.at(2 * n + k) == seq[k];
            m_rankSequence[2 * n + k] = seq[k];
        }
        ++n;
    }
    m_anyTimePenalty = anyTimePenalty;
    m_anyUncountedTail = anyUncountedTail;
    if (!keepRankings || !sameField)
        m_keptRankings.clear();
    for (RunCompetitor *c : qAsConst(m_competitors)) {
        if (c->positionsReset)
            m_keptRankings.clear();
        else if (!m_keptRankings.isEmpty()) {
            for (int key : qAsConst(c->positionsTouched))
                m_keptRankings.remove(key);
        }
        releaseKeys(c->positionsTouched);
        c->positionsReset = false;
    }
    m_previousRankByDistance.swap(m_rankByDistance);
    m_rankByDistance.resize(n);
    for (int i = 0; i < n; ++i)
        m_rankByDistance[i] = i;
    std::stable_sort(m_rankByDistance.begin(), m_rankByDistance.end(), [this](int a, int b) {
        const RankInfo &x = m_rankInfo.at(a);
        const RankInfo &y = m_rankInfo.at(b);
        if (x.distance != y.distance)
            return x.distance > y.distance;
        return x.distanceTs < y.distanceTs;
    });
    m_distanceRank.resize(n);
    for (int i = 0; i < n; ++i)
        m_distanceRank[m_rankByDistance.at(i)] = i;
    // What keptRankingHolds reads: the order and the ties between neighbours in it. While both
    // are the same, a kept ranking checked once holds without checking it again.
    bool sameOrder = sameField && m_previousRankByDistance == m_rankByDistance;
    m_tiedWithNext.resize(n);
    for (int i = 0; i + 1 < n; ++i) {
        const RankInfo &x = m_rankInfo.at(m_rankByDistance.at(i));
        const RankInfo &y = m_rankInfo.at(m_rankByDistance.at(i + 1));
        const char tied = x.distance == y.distance && x.distanceTs == y.distanceTs;
        sameOrder = sameOrder && m_tiedWithNext.at(i) == tied;
        m_tiedWithNext[i] = tied;
    }
    if (!sameOrder || !keepRankings)
        ++m_distanceOrderVersion;
}

bool LapRanking::keptRankingHolds(const QVector<int> &members, int ahead) const
{
    // The holders must still fill exactly the places ahead .. ahead + h - 1 of the distance
    // order, with no tie across either border.
    const int h = members.size();
    const int n = m_rankByDistance.size();
    if (ahead < 0 || ahead + h > n)
        return false;
    for (int idx : members) {
        const int r = m_distanceRank.at(idx);
        if (r < ahead || r >= ahead + h)
            return false;
    }
    if (h == 0)
        return true;
    auto tied = [this](int a, int b) {
        const RankInfo &x = m_rankInfo.at(m_rankByDistance.at(a));
        const RankInfo &y = m_rankInfo.at(m_rankByDistance.at(b));
        return x.distance == y.distance && x.distanceTs == y.distanceTs;
    };
    if (ahead > 0 && tied(ahead - 1, ahead))
        return false;
    if (ahead + h < n && tied(ahead + h - 1, ahead + h))
        return false;
    return true;
}

bool LapRanking::keptRankingStillLeads(const KeptRanking &kept, int key) const
{
    // A kept ranking placed its holders first, by their passing times, as every competitor
    // not at the key had less distance than the key. That holds whatever each one drove before
    // or since (distances only grow) while: the holders still lead the distance order, at the
    // key or beyond it, the first one after them is still short of the key, no lap of theirs
    // came under red or warm-up (no flag put in or taken out) and no time penalty lowers a
    // distance.
    const int h = kept.holders;
    const int n = m_rankByDistance.size();
    if (kept.ahead != 0 || h == 0 || h > n || kept.flagsEpoch != m_flagsEpoch || m_anyTimePenalty
        || m_anyUncountedTail)
        return false;
    if (m_rankInfo.at(m_rankByDistance.at(h - 1)).distance < key)
        return false;
    return h == n || m_rankInfo.at(m_rankByDistance.at(h)).distance < key;
}

void LapRanking::positionsAtKey(int key)
{
    // The lap-key order of lapKeyLess, with each competitor's values looked up once.
    struct Item {
        RunCompetitor *c;
        PositionTable::iterator entry; // valid when has
        bool has;
        qint64 ts;
        int distance;
        qint64 distanceTs;
        int index;
    };
    if (!m_rankInfoValid)
        fillRankInfo();
    if (keepRankings) {
        // Nothing this key's ranking reads changed since it was stored: ranking again would
        // write the same positions and changes.
        auto kept = m_keptRankings.find(key);
        if (kept != m_keptRankings.end() && keptRankingStillLeads(*kept, key)
            && (kept->checkedAt == m_distanceOrderVersion || keptRankingHolds(kept->members, kept->ahead))) {
            kept->checkedAt = m_distanceOrderVersion;
            ++keptRankingSkips[kept->ahead > 0 ? 1 : 0];
            return;
        }
    }
    ++rankingsDone;
    // A key outside the competitor's keys needs no look-up.
    auto inRange = [this, key](const RankInfo &r) {
        return key >= r.firstKey && key <= r.lastKey && (key <= r.lowEnd || key >= r.highStart || !keepRankings);
    };
    // The competitors' index slots and then their entries are scattered over the heap (cold
    // at hour 23): each round is asked for at once, so the misses overlap.
    for (const RankInfo &r : qAsConst(m_rankInfo)) {
        if (inRange(r))
            r.c->positions.prefetch(key);
    }
    QVarLengthArray<Item, 128> items;
    for (int idx = 0; idx < m_rankInfo.size(); ++idx) {
        const RankInfo &r = m_rankInfo.at(idx);
        bool has = false;
        PositionTable::iterator entry;
        if (inRange(r)) {
            entry = r.c->positionEntry(key);
            if (entry != r.c->positions.end()) {
                has = true;
                __builtin_prefetch(&entry.value());
            }
        }
        items.append({r.c, entry, has, 0, r.distance, r.distanceTs, idx});
    }
    // A holder's lap is read only where the bits kept in its entry may be out of date (every
    // time when rankings are not kept).
    const quint32 stamp = quint32(lapCountingChanges());
    auto flagsKnown = [this, stamp](const RunLapPosition &e) {
        return keepRankings && e.flagsLap == e.lap && e.flagsStamp == stamp;
    };
    auto redOrWarmup = [stamp, &flagsKnown](RunLapPosition &e) {
        if (!e.lap)
            return false;
        if (!flagsKnown(e)) {
            e.flagsBits = e.lap->intLapFlags & (RunLap::RED | RunLap::WARMUP);
            e.flagsLap = e.lap;
            e.flagsStamp = stamp;
        }
        return e.flagsBits != 0;
    };
    for (Item &item : items) {
        if (item.has) {
            item.ts = item.entry->timestamp;
            // Its flags are read next: the holders' laps asked for together.
            if (item.entry->lap && !flagsKnown(*item.entry))
                __builtin_prefetch(item.entry->lap);
        }
    }
    // A key's places tell how the field stood when the last of its holders reached it: each
    // competitor's distance as of that moment, not as of now. Those who have not reached the
    // key yet and hold less distance than it stay behind every holder either way; only where
    // one holds more (a key skipped: a missed line, the keys left behind by a restart) or a
    // holder's own distance lags (a lap under red or warm-up, a time penalty) do the distances
    // then decide, and those of competitors who drove on since are taken back to that moment.
    qint64 reachedAt = 0;
    bool earlier = false;
    for (const Item &it : items) {
        if (it.has) {
            reachedAt = qMax(reachedAt, it.ts);
            const RankInfo &r = m_rankInfo.at(it.index);
            earlier = earlier || it.distance < key || r.timePenalty || redOrWarmup(*it.entry);
        } else {
            earlier = earlier || it.distance >= key || m_rankInfo.at(it.index).tail.uncounted;
        }
    }
    if (earlier) {
        for (Item &it : items) {
            RankInfo &r = m_rankInfo[it.index];
            if (!r.lastTsRead) {
                r.lastTs = it.c->allLaps.isEmpty() ? 0 : it.c->allLaps.last()->timestamp;
                r.lastTsRead = true;
            }
            if (r.lastTs <= reachedAt)
                continue;
            if (reachedAt < r.asOfFrom || reachedAt >= r.asOfUntil) {
                it.c->distanceAt(reachedAt, r.asOfDistance, r.asOfTs);
                // Between two of its passings (a time penalty walks its entries by the moment).
                const QList<RunHit *> &hits = it.c->hits;
                auto next = std::upper_bound(hits.cbegin(), hits.cend(), reachedAt,
                                             [](qint64 t, const RunHit *h) { return t < h->timestamp; });
                r.asOfUntil = next == hits.cend() ? std::numeric_limits<qint64>::max() : (*next)->timestamp;
                r.asOfFrom = next == hits.cbegin() ? std::numeric_limits<qint64>::min() : (*std::prev(next))->timestamp;
                if (r.timePenalty)
                    r.asOfUntil = r.asOfFrom;
            }
            it.distance = r.asOfDistance;
            it.distanceTs = r.asOfTs;
        }
    }
    if (!earlier) {
        // Every holder at the key or beyond it, everyone else short of it: one order.
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
            if (a.has && b.has)
                return a.ts < b.ts;
            if (a.distance != b.distance)
                return a.distance > b.distance;
            return a.distanceTs < b.distanceTs;
        });
    } else {
        // The holders by their passing times, the others by their distances then, and the two
        // merged by distance. A holder's distance then may lag behind its passing order (a lap
        // under red), so the two orders need not agree: sorted as one list, the places would
        // hang on the order the competitors are listed in (a kart new to the run moved them).
        auto byDistance = [](const Item &a, const Item &b) {
            if (a.distance != b.distance)
                return a.distance > b.distance;
            if (a.distanceTs != b.distanceTs)
                return a.distanceTs < b.distanceTs;
            return a.index < b.index;
        };
        auto split = std::stable_partition(items.begin(), items.end(), [](const Item &it) { return it.has; });
        std::stable_sort(items.begin(), split, [](const Item &a, const Item &b) { return a.ts < b.ts; });
        std::sort(split, items.end(), byDistance);
        // Taken in turn from the heads of both (the holders' order need not be the distances').
        QVarLengthArray<Item, 128> merged;
        auto h = items.begin(), o = split;
        while (h != split || o != items.end()) {
            if (o == items.end() || (h != split && byDistance(*h, *o)))
                merged.append(*h++);
            else
                merged.append(*o++);
        }
        std::copy(merged.cbegin(), merged.cend(), items.begin());
    }
    // Each holder's neighbouring keys are looked up next: their slots asked for at once.
    for (const Item &item : items) {
        if (!item.has)
            continue;
        int prev = 0, next = 0;
        item.c->neighbourKeys(key, prev, next);
        item.c->positions.prefetch(prev);
        item.c->positions.prefetch(next);
    }
    for (int i = 0; i < items.size(); ++i) {
        if (!items[i].has)
            continue;
        RunCompetitor *c = items[i].c;
        // The entry exists: its iterator stays valid (setting positions adds no entry).
        auto it = items[i].entry;
        const int oldPos = it->pos;
        const int oldChange = it->posChange;
        // The next key's change is shown with its lap when that key is the lap's own.
        int nextChanged = NoKey;
        int lastSectorChanged = NoKey;
        if (RunLap *next = c->setLapPositionAt(it, i + 1, &nextChanged, &lastSectorChanged))
            m_owner.lapRankChanged(next);
        if (nextChanged != NoKey)
            m_owner.keyRankChanged(c, nextChanged);
        if (lastSectorChanged != NoKey) {
            auto lit = c->findPosition(lastSectorChanged);
            if (lit != c->positions.constEnd() && lit->lap && lit->lap->positionKey() == lastSectorChanged)
                m_owner.lapRankChanged(lit->lap);
            m_owner.keyRankChanged(c, lastSectorChanged);
        }
        if (it->pos != oldPos || it->posChange != oldChange)
            m_owner.entryRankChanged(c, it->lap, key, (oldPos == 1) != (it->pos == 1));
    }
    if (!keepRankings)
        return;
    // A ranking that went by the distances then is worked out again each time (see
    // keptRankingStillLeads).
    if (earlier) {
        m_keptRankings.remove(key);
        return;
    }
    // Kept only when every other competitor ranks strictly ahead of or strictly behind all
    // holders: then the holders are ordered by their passing times alone, after those ahead,
    // and a later ranking can be skipped while the same number stays ahead of them.
    KeptRanking kept;
    kept.ahead = m_rankByDistance.size();
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].has) {
            kept.members.append(items[i].index);
            kept.ahead = qMin(kept.ahead, m_distanceRank.at(items[i].index));
        }
    }
    if (kept.members.isEmpty())
        kept.ahead = 0;
    kept.holders = kept.members.size();
    kept.checkedAt = m_distanceOrderVersion;
    kept.flagsEpoch = m_flagsEpoch;
    if (keptRankingHolds(kept.members, kept.ahead))
        m_keptRankings.insert(key, kept);
    else
        m_keptRankings.remove(key);
}

// A replay gives a key a lap let go to the newest lap still showing it where the live call's
// lap pass does: left open until the replay's end, an older lap applied again in between (an
// edit, a restart) would take it.
void LapRanking::settleKeys()
{
    // Most passings drop no key: no walk over the karts then (each one's keys lie in its own
    // cold memory late in a long run).
    const quint64 dropped = RunCompetitor::keysDroppedCount();
    if (dropped == m_keysDroppedSettled)
        return;
    for (RunCompetitor *c : qAsConst(m_competitors)) {
        if (!c->droppedKeys.isEmpty())
            c->settleDroppedKeys();
    }
    m_keysDroppedSettled = dropped;
}

int LapRanking::keysToRankCount() const
{
    int n = 0;
    for (const RunCompetitor *c : qAsConst(m_competitors))
        n += c->positionsToRank.size();
    return n;
}

void LapRanking::beginPass()
{
    m_passFew.clear();
    m_passMany.clear();
    m_recount.clear();
    // Keys whose holders or times changed, sector keys and other competitors' keys included
    // (a lap's change counts from the position at its last sector); every key of a competitor
    // whose map was built afresh (read before the rank values forget it).
    QVarLengthArray<int, 64> toRank;
    settleKeys();
    // Competitors whose sector count moved since their changes were counted: every lap end
    // counts its change from another key now, the keys this pass does not rank too.
    for (RunCompetitor *c : qAsConst(m_competitors)) {
        if (c->positionsReset) {
            for (auto it = c->positions.constBegin(); it != c->positions.constEnd(); ++it)
                toRank.append(it.key());
            c->changesSectorsCount = c->sectorsCount;
        } else {
            toRank.append(c->positionsToRank.constData(), c->positionsToRank.size());
            if (c->changesSectorsCount != c->sectorsCount)
                m_recount.append(c);
        }
        releaseKeys(c->positionsToRank);
    }
    fillRankInfo();
    m_rankInfoValid = true;
    for (int key : toRank)
        rankOnce(key);
}

void LapRanking::recountAfterPass()
{
    for (RunCompetitor *c : m_recount) {
        QVector<int> moved;
        c->recountPositionChanges(moved);
        for (int key : qAsConst(moved)) {
            m_owner.lapRankChanged(c->positionEntry(key)->lap);
            m_owner.keyRankChanged(c, key);
        }
    }
    m_recount.clear();
}
