#ifndef RUNCOMPETITOR_H
#define RUNCOMPETITOR_H

#include "runclock.h"
#include "runbestlists.h"
#include "runeditshown.h"
#include "runfinishwalk.h"
#include "runkartswitches.h"
#include "runsectorsknown.h"
#include "positiontable.h"
#include "runlap.h"
#include "runrecords.h"
#include "runstints.h"
#include "tracklaplist.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>
#include <QVector>

#include <array>
#include <functional>
#include <limits>

// One competitor of a run: a kart, or a team sharing one. Owns the laps it made: places each
// passing among them, opens, closes, numbers and applies laps, and carries out the operator's
// edits. Its lap lists, change lists and position entries are read by the run, the stints and
// the store, so they stay here; the parts with rules or state of their own are kept in their
// own classes and reached through the names below: the best lists (RunBestLists), the laps
// past the finish (RunFinishWalk), when each sector count became known (RunSectorsKnown), the
// karts switched (RunKartSwitches) and what the laps an edit touches showed (RunEditShown).
class RunCompetitor
{
public:
    enum State : int { None = 0, OnTrack = 2, Finished = 5, InPit = 6, LeftPit = 7 };
    static const int NoDistance = -100000000;

    RunCompetitor(int minimalLapTime, bool pitInAsLap, bool pitOutAsLap);
    ~RunCompetitor();
    RunCompetitor(const RunCompetitor &) = delete;
    RunCompetitor &operator=(const RunCompetitor &) = delete;

    static int liveCount();

    void setMaps(const QMap<int, RunCar> *cars, const QMap<int, RunPresetCompetitor> *presets,
                 const QMap<int, RunPilot> *pilots, const QMap<int, RunTeam> *teams);
    void setMinimalLapTime(int ms) { minimalLapTime = ms; }
    // The run's clock, read for the spans that run on (lap and session times); the wall clock
    // without one.
    void setClock(const RunClock *c) { m_clock = c; }
    qint64 now() const;

    // Lap building.
    int addHit(RunHit *hit, int &nextLapId, qint64 runStartTs, bool batch, bool skipDuplicateCheck = false);
    // Passings of the same line the last addHit found within the minimal lap time after the one
    // it took (reaching the run late): left out of the laps now, as fed in time. The run looks
    // for passings they left out that it takes again.
    QList<RunHit *> leftOutHits;
    void applyLap(RunLap *lap, qint64 runStartTs, bool batch, bool keepFinish = false);
    // Applied again after the lap went under a red or warm-up, or came out from under one.
    void applyLapFlags(RunLap *lap, qint64 runStartTs, bool batch);
    // Counted and in the best lists as its flags say, as applyLap leaves it.
    bool standsAsFlags(const RunLap *lap) const;
    static bool barredFromBest(const RunLap *lap, const RunLap *prev);
    static bool countsOnTrack(const RunLap *lap);
    void restartFrom(RunLap *flagLap, qint64 runStartTs, bool batch);
    // A green no longer a restart (forceRestart off already): its laps go on from those before.
    void dropRestart(RunLap *flag, qint64 runStartTs, bool batch);
    // The keys of the laps past the next restart from index on move by delta (a restart put
    // in before it).
    void moveKeysPastRestart(int index, int delta);
    void applyFinish(RunLap *finishLap, qint64 runStartTs, bool clearChangeLists, bool batch);
    void clearFinish(RunLap *finishLap, qint64 runStartTs, bool batch);
    void setReversed();
    static int indexAtOrBefore(qint64 ts, const QList<RunLap *> &list, bool byStart = false);
    static int indexOfLap(const RunLap *lap, const QList<RunLap *> &list, bool byStart = false);
    // The same answers for a list in time order, found at its end without a search: a passing
    // nearly always concerns its kart's newest lap, and a search reads laps of hours ago, one
    // cache miss each at hour 23. keepWork off: always the search.
    int indexAtOrBeforeNewest(qint64 ts, const QList<RunLap *> &list, bool byStart = false) const;
    int indexOfNewest(const RunLap *lap, const QList<RunLap *> &list, bool byStart = false) const;
    // Whether every lap of the list is at or after the one before it.
    static bool inTimeOrder(const QList<RunLap *> &list, bool byStart = false);

    // Lists and totals.
    void countLap(RunLap *lap);
    void uncountLap(RunLap *lap);
    void addToBest(RunLap *lap);
    void removeFromBest(RunLap *lap);
    void resortBest();
    void addPositionKeys(RunLap *lap);
    void removePositionKeys(RunLap *lap);
    void rebuildPositions();
    void updateDistance();
    // The distance and the time of its entry as they stood at the given moment: what the laps
    // driven by then gave, each lap as far as it had got (see updateDistance).
    void distanceAt(qint64 moment, int &dist, qint64 &entryTs) const;
    // The distance a lap gives (its end key, or the last sector key it passed when open).
    static int lapDistance(const RunLap *l);
    // A total-time penalty's distance: see updateDistance. moment: only entries reached by then.
    int penaltyDistance(qint64 limit, qint64 moment) const;
    void addPitLap(RunLap *lap, qint64 runStartTs);
    void removePitLap(RunLap *lap, qint64 runStartTs);
    // pitStops: the pit entries in pitLaps without INVALID.
    void countPitStops();
    int pitLapTimeFor(const RunLap *lap, int p, qint64 runStartTs) const;
    // lap null: every pit lap timed from the run's start or before the next entry in the stops.
    void retimePitLapsAfter(const RunLap *lap, qint64 runStartTs);
    // Every pit lap, in the pit laps or out of them, numbered in time order (in allLaps from
    // index from on: those before it stand as they were).
    void renumberPitLaps(int from = 0);
    void renumberFrom(int startIndex, int n);
    // The lap's number set to n; a track lap numbered into or out of 0 is timed again.
    void setLapNum(RunLap *l, int n);
    void markAllForRefresh();
    void removeHit(RunHit *hit);
    // Takes a passing it holds out of its laps, as if it never came (false when its laps are
    // not found: it stays).
    bool takeOut(RunHit *hit, qint64 runStartTs, bool batch);
    bool holdsHit(const RunHit *hit) const;
    // Its index in hits (-1 when not there).
    int hitIndex(const RunHit *hit) const;
    // The index of the first passing later than ts (hits.size() when none).
    int firstHitAfter(qint64 ts) const;
    void setLapPosition(int key, int pos);
    // The same for an existing entry (the ranking found it already).
    // Returns the lap of the next key's entry when the position change shown with it moved.
    // nextChanged (when given) gets the next key when the change shown with its entry moved;
    // lastSectorChanged likewise the last sector's key, whose change counts from here too.
    RunLap *setLapPositionAt(PositionTable::iterator it, int pos, int *nextChanged = nullptr,
                             int *lastSectorChanged = nullptr);
    // The keys whose entries set or read the position change of the entry at key.
    void neighbourKeys(int key, int &prev, int &next) const;
    // Every ranked entry's change counted again from the entry now before it, as a ranking of
    // its key counts it; the keys whose change moved are appended to moved. Nothing is ranked.
    void recountPositionChanges(QVector<int> &moved);
    // Notes a changed entry (fresh: new, position not yet ranked) for the run's kept rankings
    // (see LapRanking::positionsAtKey).
    void touchPositionKey(int key, bool fresh);
    void markModified(RunLap *lap);
    void markRefresh(RunLap *lap);

    // Read by the run and the results.
    int state() const;
    QString num(int carId = -1) const;
    // pilotId -2: the pilot shownPilotId() names (shownPilot: that id when the caller has it).
    static const int UnknownPilot = std::numeric_limits<int>::min();
    QString name(int pilotId = -2, int shownPilot = UnknownPilot) const;
    // The pilot of the newest real lap (its changing pilot at a pit entry), else the kart's.
    int shownPilotId() const;
    QString carModel(int carId = -1) const;
    QString groupName() const;
    int clientId(int pilotId = -1) const;
    QString pilotName(int pilotId = -1) const;
    int currentPilotId() const;
    // Who drove at a time: a racer's (not a team's) lap under way then names it (laps of a
    // record left by a reseat are no one's), else the current pilot. lapBefore: the lap ended by
    // then names it (who came into the pit lane).
    int pilotAt(qint64 ts, bool lapBefore = false) const;
    QString teamName() const;
    qint64 penaltyValue(const QString &type) const;
    void setPenalty(const QJsonObject &penalty);
    qint64 lastPitInTime() const;
    qint64 lastPitOutTime() const;
    int pitTime() const;
    int currentLapTime() const;
    int displayLapNum() const;
    // knownState: state() when the caller has it already (-1: worked out here). 0 before the
    // run's start (a warm-up), never below 0.
    qint64 sessionTime(qint64 runStartTs, bool archived, int knownState = -1) const;
    // The same from a known start of the session (sessionStart) and what it reads of the laps
    // known: a track or pit lap, the newest lap red.
    qint64 sessionTimeFrom(qint64 start, bool archived, int knownState, bool sessionLaps, bool newestRed) const;
    // Where the session runs from: the last pit entry, else the run's start.
    qint64 sessionStart(qint64 runStartTs) const;
    int avgSessionTime() const { return stints.avgSessionTime(); }
    RunLap *bestLap() const { return best.laps().isEmpty() ? nullptr : best.laps().first(); }

    // Pilots and their stints (see RunStints).
    void computePilotIntervals(qint64 runStartTs, bool appended = false)
    {
        stints.compute(*this, runStartTs, appended);
    }
    void stintsChanged() { stints.stintsChanged(); }
    RunStints stints;
    bool applyPendingPilotChange(const QJsonObject &change, qint64 runStartTs);
    void setPilotFromChange(const QJsonObject &change, qint64 runStartTs);
    void undoPitChange(RunLap *pitIn);
    void changePilot(const QJsonObject &change, RunLap *fromLap, qint64 runStartTs);
    void reassign(const QJsonObject &o);

    // Lap edits by the operator.
    void deleteLap(RunLap *lap, qint64 runStartTs, bool batch);
    void undeleteLap(RunLap *lap, qint64 runStartTs, bool batch);
    void rejectLap(RunLap *lap);
    void unrejectLap(RunLap *lap);
    void takeOverLaps(RunCompetitor *other, qint64 runStartTs, bool batch);
    void insertLap(RunLap *lap, qint64 runStartTs, bool batch);
    bool updateData(const QJsonObject &o);

    const QMap<int, RunCar> *cars = nullptr;
    const QMap<int, RunPresetCompetitor> *presets = nullptr;
    const QMap<int, RunPilot> *pilots = nullptr;
    const QMap<int, RunTeam> *teams = nullptr;
    int minimalLapTime = 3000;
    int finishFlagLapIndex = -1;
    QStringList pitLanes{QStringLiteral("A"), QStringLiteral("B")};
    bool pitInAsLap = false;
    bool pitOutAsLap = false;
    QString pitLaneSelect;
    // Stint elements and laps' remembered positions reused; off = every one built or looked up afresh.
    bool keepWork = true;
    int currentTeamPilotId = -1;
    bool removed = false;
    QJsonObject pendingPilotChange;
    // A change taken in the pit lane, by pit entry lap id: what it replaced, so that a red or
    // warm-up fed late over that entry leaves the lap and the pending change as they were (the
    // run fed in time order finds the kart on track under the flag and takes no change there).
    struct PitChange {
        int changingPilotId;
        int pilotId;
        QJsonObject pending; // the announced change it applied, if any
    };
    QMap<int, PitChange> pitChanges;
    int overrideChangingPilotId = -1;
    int overridePilotId = -1;
    int keyOffset = 0;
    qint64 dbId = -1;
    RunLap *finishFlagLap = nullptr;
    int racePos = 0;
    int startPos = 0;
    int qualPos = 0;
    int isReversed = 0;
    int sectorsCount = 0;
    // When the kart came to know each count up to sectorsCount.
    RunSectorsKnown sectorsKnown;
    // The count known before a passing at ts (as fed in time), at least own.
    int sectorsKnownBefore(qint64 ts, int own) const { return sectorsKnown.before(ts, own, sectorsCount); }
    // The count rose from before with the passing at ts.
    void noteSectorsKnown(int before, qint64 ts) { sectorsKnown.rose(before, ts, sectorsCount); }
    // A sector passing shows the count its line teaches from its own time on, also when it
    // comes in after passings it precedes (as fed in time): known from the earliest one, and
    // the kart's laps ending after it count it. True when laps were counted again.
    bool noteSectorPassed(const RunHit *hit, qint64 runStartTs, bool batch)
    {
        // The kart's newest passing: nothing was built after it.
        if (isReversed || hits.isEmpty() || hit->timestamp >= hits.last()->timestamp)
            return false;
        return countSectorsFrom(RunLine::sectorsCountShown(hit->laneId), hit->timestamp, runStartTs, batch);
    }
    // Every sector the kart knows was known before ts.
    bool allSectorsKnownBefore(qint64 ts) const { return sectorsKnown.allBefore(ts, sectorsCount); }
    // The lap counts the sectors its passings show and those the kart knew before ts.
    void countSectorsKnownBefore(RunLap *lap, qint64 ts) const;
    // Knows count k from its passing at since on: its laps ending after it count k. True when
    // laps were counted again.
    bool countSectorsFrom(int k, qint64 since, qint64 runStartTs, bool batch);
    // Another kart's sector passing taught the run count k at ts, before passings of this kart:
    // it knew k from its first passing after ts, as fed in time. True when laps changed.
    bool learnSectorsTaughtAt(int k, qint64 ts, qint64 runStartTs, bool batch);
    // The sector count the entries' position changes were counted with: a lap's end counts its
    // change from its last sector's key, so a count learned since moves that key for every lap
    // end (see recountPositionChanges).
    int changesSectorsCount = 0;
    int distance = -1000;
    int rawDistance = -1000;
    qint64 distanceTimestamp = 0;
    int transponderId = -1;
    int competitorId = -1;
    int pilotId = -1;
    int carId = -1;
    bool moving = false;
    int pitStops = 0;
    qint64 qualDiff = 0, qualGap = 0, raceDiff = 0, raceGap = 0;
    // What VexoRun::settleGaps last saw of it: its place in the race order and in map order,
    // and its effective time (race order rule 4) with what that was worked out from.
    int raceSlot = -1;
    int raceMapIndex = 0;
    struct RaceSeen {
        int distance = 0, rawDistance = 0;
        qint64 laps = 0, ts = 0, ttp = 0, eff = 0;
        bool effDone = false;
    } raceSeen;
    // While the run keeps its race order: where a passing taken or a moved distance is noted
    // (once until the run looks), so that the run sorts again only what moved.
    QVector<RunCompetitor *> *raceKeyLog = nullptr;
    bool raceKeyLogged = false;
    void noteRaceKeyChange()
    {
        if (raceKeyLog && !raceKeyLogged) {
            raceKeyLogged = true;
            raceKeyLog->append(this);
        }
    }
    // An entry's time came, went or moved: the effective time (read from the entries at its
    // distances) is worked out again, even where its distances stand (a key another lap took
    // over in the ranking pass after the passing).
    void positionTimesMoved()
    {
        raceSeen.effDone = false;
        noteRaceKeyChange();
    }
    int lapsDone = 0;
    int sumTime = 0;
    double points = 0;
    // The last results row and what it was built from (see RunResultsBuilder::resultRow).
    QJsonObject cachedRow;
    // Inside the competitor: every passing compares every kart's key, and a block of its own,
    // allocated whenever the key last grew, lay on a page of its own late in a long run.
    QVarLengthArray<char, 1024> cachedRowKey;
    int cachedRowSessionTime = 0; // the "sessionTime" cachedRow carries
    int cachedRowSessionIndex = -1; // where "sessionTime" sits among cachedRow's keys
    std::array<quint32, 12> cachedRowParts{}; // where each part of cachedRowKey ends
    // The results' epoch whose laps the lap values of cachedRowKey and rowLaps were read from
    // (0: read them again), and the lap lists as they stood then (compared only when the kept
    // values are checked).
    using LapPartsSignature = std::array<quintptr, 5>;
    quint64 lapPartsEpoch = 0;
    LapPartsSignature lapPartsSignature{};
    LapPartsSignature lapsSignatureNow() const;
    // What the results read of its laps besides the row's lap values (state, laps done, best lap
    // time for the qualifying order, the pilot the name shows, the session's shape): read once
    // per epoch, so a row of a kart without a passing reads none of its lap lists, which lie
    // far apart late in a long run.
    struct RowLaps {
        int state = None;
        int lapsDone = 0;
        bool counted = false; // a counted lap
        bool best = false;
        int bestLapTime = 0;
        int shownPilot = -1; // shownPilotId()
        bool sessionLaps = false; // a track or pit lap
        bool newestRed = false; // the newest lap is under a red flag
        bool operator==(const RowLaps &o) const
        {
            return state == o.state && lapsDone == o.lapsDone && counted == o.counted && best == o.best
                && bestLapTime == o.bestLapTime && shownPilot == o.shownPilot
                && sessionLaps == o.sessionLaps && newestRed == o.newestRed;
        }
    };
    RowLaps readRowLaps() const;
    RowLaps rowLaps;
    bool rowLapsKept = false; // rowLaps and the row's lap values stand from the last results
    // Read from the pit laps with those lap values, kept with them.
    int keptPitTime = 0;
    qint64 keptSessionStart = 0;
    QList<RunHit *> hits;
    QList<RunLap *> deletedLaps;
    TrackLapList trackLaps;
    QList<RunLap *> allLaps;
    QList<RunLap *> newLaps, updatedLaps, refreshLaps;
    // Position entries erased (key, the lap that held it) since the last laps update: laps
    // showing a key left without an entry show no position.
    QVector<QPair<int, RunLap *>> erasedKeys;
    // The heads of the best lists (index MaxSectors: the laps') as the last laps update or full
    // list showed them, by lap and id: a lap that became or stopped being a head is listed.
    struct ShownHead {
        const RunLap *lap = nullptr;
        int lapId = -1;
    };
    ShownHead shownHeads[RunLap::MaxSectors + 1];
    QList<RunLap *> countedLaps;
    // Its best laps and sectors: changed through addToBest, removeFromBest and resortBest.
    RunBestLists best;
    void clearBest() { best.clear(); }
    bool bestMembersMatchLists() const { return best.membersMatchLists(); }
    QList<RunLap *> removedLaps;
    QList<RunLap *> pitLaps;
    // Where each of pitLaps was last found in allLaps, checked before use: every pit passing
    // asks which pit laps allLaps lacks, a search of thousands of laps for each at hour 23.
    QVector<int> pitLapsAt;
    // While a passing puts a pit lap in after every other lap (see addPitHit), or closes the
    // newest lap over its stop's pit laps (addTrackHit): renumbering another pit lap moves a
    // closed stint, nothing else here does.
    RunLap *stintsKeptFor = nullptr;
    QList<RunLap *> pauseLaps;
    // Every insertion, erasure and clear of positions goes through insertPosition /
    // erasePosition / clearPositions.
    PositionTable positions;
    PositionTable::iterator positionEntry(int key) { return positions.find(key); }
    PositionTable::const_iterator findPosition(int key) const { return positions.constFind(key); }
    PositionTable::iterator insertPosition(int key, const RunLapPosition &p);
    void erasePosition(PositionTable::iterator it);
    void clearPositions();
    bool positionsConsistent() const;
    // Position entries changed since the run last looked (it drops its kept rankings of these
    // keys); positionsReset: all of them.
    QVector<int> positionsTouched;
    // Keys whose holders or times changed since the last ranking pass, which ranks them again.
    QVector<int> positionsToRank;
    // The start of a lap under way whose number moved as it closed (a pit lap counted as a lap
    // before its end): its kart's distance while it ran moved with it (max: none).
    qint64 underWayMovedFrom = std::numeric_limits<qint64>::max();
    // Entries a lap's keys lost while the lap is re-applied: one put back at the same key with
    // the same time keeps its place (nothing it is ranked by moved); the rest are ranked again.
    struct DroppedKey {
        int key;
        RunLapPosition entry;
    };
    QVarLengthArray<DroppedKey, 8> droppedKeys;
    void settleDroppedKeys();
    // Grows whenever any competitor drops a key (a replay settles them only when it moved).
    static quint64 keysDroppedCount();
    // Grows whenever any competitor gives back a pilot change taken in the pit lane (a replay
    // then computes the stints after a passing appended after every lap too).
    static quint64 pitChangesUndoneCount();
    bool positionsReset = true;
    // Tells competitors apart even when one is freed and another gets its address.
    const quint64 serial;
    // Changes (to a value no competitor had before) whenever an entry of positions is added,
    // removed or gets another position: a lap's remembered position is good while it holds.
    quint64 positionsStamp;
    void positionsChanged();
    QList<RunPenalty> penalties;
    RunLap *lastLap = nullptr;

    // What a lap shows in the laps update that an edit of the competitor can change.
    using LapShown = RunEditShown::LapShown;
    LapShown shownOf(const RunLap *lap) const;
    // Which of the laps an edit touched it really changed.
    RunEditShown editShown;
    // Set once a restart numbered laps again on keys earlier laps hold: laps far apart in time
    // may then show one position entry (else only neighbours in time do).
    bool keysRepeat = false;
    // The karts it took over or left at a switch, and up to when it drove them.
    RunKartSwitches switches;
    // Found by the run (see VexoRun::keysOutOfOrder): a key its track laps show came again
    // after laps showing another (keysRepeat may not know: laps before a restart numbered again
    // later), so laps sharing a key need not be neighbours. Once found, kept. keysDirtyFrom: its
    // laps from this moment on may have other keys since the last look (max: none).
    bool keysOutOfOrder = false;
    qint64 keysDirtyFrom = std::numeric_limits<qint64>::min();
    // On while a competitor takes the run's flags on joining: it follows the restarts the run
    // holds and makes none (a green after a red is a restart for every kart or for none).
    bool joiningFlags = false;

private:
    const RunClock *m_clock = nullptr;
    // An edit that may list laps it leaves unchanged: noteShown keeps what a lap showed before
    // the edit touches it; when the outermost edit ends, the laps it listed that show the same
    // are taken off the change lists.
    void beginShown();
    void noteShown(RunLap *lap);
    void noteBestHeads();
    void endShown();

    RunLap *makeLap(RunHit *hit, int &nextLapId, bool track);
    void assignLapId(RunLap *lap, RunHit *hit, int &nextLapId);
    int addPitHit(RunHit *hit, bool pitIn, int &nextLapId, qint64 runStartTs, bool batch);
    // The lap a passing ends (the track lap closed by it, a pit lap), the track lap it opens and
    // the track lap holding it; null when none.
    RunLap *trackLapNear(const RunHit *hit, const std::function<bool(const RunLap *)> &pick) const;
    RunLap *trackLapEndingWith(const RunHit *hit) const;
    RunLap *trackLapOpeningWith(const RunHit *hit) const;
    RunLap *trackLapHolding(const RunHit *hit) const;
    RunLap *pitLapOf(const RunHit *hit) const;
    // Whether leaveOut can take the passing out of the laps it is in (they are found).
    bool canLeaveOut(const RunHit *hit) const;
    // The deleted lap holding a passing no lap in use holds (null: none).
    RunLap *deletedLapOnlyHolding(const RunHit *hit) const;
    void leaveOut(RunHit *hit, qint64 runStartTs, bool batch);
    // A lap left with no passing of its own leaves the kart (and the run, when it was listed).
    void dropEmptiedLap(RunLap *lap, qint64 runStartTs);
    // Evaluated again from the passings it holds and put back at its end, numbered and applied.
    void refitLap(RunLap *lap, qint64 runStartTs, bool batch);
    int addTrackHit(RunHit *hit, int &nextLapId, qint64 runStartTs, bool batch, bool wasReversed);
    void checkAfterFinish(RunLap *lap, RunFinishWalk::Rule rule);
    void remarkAfterFinish(const RunLap *lap, qint64 runStartTs, bool batch);
    void applyFlagLap(RunLap *flag, qint64 runStartTs, bool batch, bool keepFinish);
    void walkAfterRed(int from, qint64 runStartTs, bool &metGreen, RunLap *&green);
    void splitAtRestart(int fi, RunLap *flagLap, qint64 runStartTs, bool batch);
    int lastLapNumBefore(int index) const;
    // Number of the pit lap counted as a lap behind the uncounted pit laps at index, else -1.
    int countedPitLapNumBefore(int index) const;
    void setPitLapNum(RunLap *lap, int n);
    void numberOnFromPitLap(RunLap *lap);
    void numberFromLapsBefore(RunLap *lap);
    int numberAfterLapsBefore(int index) const;
    // Index of the restart flag at or before index with only pit laps and flag laps
    // other than a warmup after it, else -1.
    int restartFlagBefore(int index) const;
    int pitLapNumFor(const RunLap *lap) const;
    int lastRealCumulativeAtOrBefore(int index) const;
    bool timePitLap(RunLap *lap, int at);
    void timeLapsFrom(int index, int base);
    void insertBest(RunLap *lap, int time, int k);
    bool takeFromBestList(int k, RunLap *lap, bool refreshNewFirst);
    void dropUntimedBestHead();
    void afterChange(RunLap *lap, qint64 runStartTs, bool batch);
    void deleteTrackLap(RunLap *lap, qint64 runStartTs, bool batch);
    void deletePitLap(RunLap *lap, qint64 runStartTs, bool batch);
    void deleteFlagLap(RunLap *flag, qint64 runStartTs, bool batch);
    void joinPastRestart(int f, RunLap *flag, QList<RunLap *> &joinedLaps, int &passedFrom);
    // The laps from index on, up to a restart, numbered on from the laps before it (a lap of
    // one kart whose end moved past laps of another kart the racer took over).
    void renumberInTimeFrom(int index);
    void settleJoined(int f, const QList<RunLap *> &joinedLaps, int passedFrom, qint64 runStartTs, bool batch);
    void renumberSegmentOf(int index);
    void renumberPastRestarts(int index);
    void reapplyFrom(int index, qint64 runStartTs, bool batch);
    void refitBestBar(int t);
};

#endif // RUNCOMPETITOR_H
