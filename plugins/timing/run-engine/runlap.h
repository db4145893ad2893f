#ifndef RUNLAP_H
#define RUNLAP_H

#include "runhit.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>

class RunCompetitor;

// Grows with every change of a bit deciding whether a lap counts, on any lap of any run.
inline std::atomic<quint64> s_countingChanges{0};
inline quint64 lapCountingChanges() { return s_countingChanges.load(std::memory_order_relaxed); }

// A lap's type or flag word. Whether a competitor's newest track lap counts (countsOnTrack:
// not invalid, deleted, under red or warm-up) is kept by the ranking between passings; any
// write that changes one of those bits, on any lap, moves one counter, and the kept answers are
// read again.
template <int Counting>
class LapBits
{
public:
    LapBits() = default;
    // A lap made or gone with one of those bits counts as a change too: a new lap may take the
    // place (and the address) of one that had them.
    LapBits(const LapBits &o) : m_v(o.m_v)
    {
        if (m_v & Counting)
            s_countingChanges.fetch_add(1, std::memory_order_relaxed);
    }
    ~LapBits()
    {
        if (m_v & Counting)
            s_countingChanges.fetch_add(1, std::memory_order_relaxed);
    }
    LapBits &operator=(const LapBits &o) { return *this = o.m_v; }
    LapBits &operator=(int v)
    {
        if ((v ^ m_v) & Counting)
            s_countingChanges.fetch_add(1, std::memory_order_relaxed);
        m_v = v;
        return *this;
    }
    LapBits &operator|=(int v) { return *this = m_v | v; }
    LapBits &operator&=(int v) { return *this = m_v & v; }
    operator int() const { return m_v; }

private:
    int m_v = 0;
};

struct RunSectorEntry
{
    qint64 passTimestamp = 0;
    int line = 0;
    int time = 0;
};

// One lap of a competitor, or one flag lap of the run. From a pool of their own (see SlotPool).
class RunLap : public SlotPooled<RunLap>
{
public:
    enum LapTypeFlag : int {
        INVALID = 1, REJECTED = 2, DELETED = 4, PITIN = 8, PITOUT = 16,
        BESTLAP = 0x100, BESTSECTOR_0 = 0x200, MANUAL = 0x4000,
    };
    enum LapFlag : int { GREEN = 0x40, FINISH = 0x80, WARMUP = 0x100, YELLOW = 0x200, RED = 0x400 };
    static const int MaxSectors = 8;
    static const int RestartKeyStep = 10000000;

    RunLap();
    ~RunLap();
    RunLap(const RunLap &) = delete;
    RunLap &operator=(const RunLap &) = delete;

    bool addPassing(RunHit *hit);
    void evaluate(RunHit *justAdded);
    int sumSectors() const;
    void dropOpeningPassing();
    void takeOpeningFrom(RunLap *previous);
    void absorb(RunLap *other);
    void setCumulativeTime(int base);
    int positionAtLap() const;
    QString name() const;
    QString pilotName() const;
    QString num() const;
    QString carModel() const;
    int clientId() const;
    bool matchesLaneMode(int mode) const;

    bool isReal() const { return lapCommand >= 0; }
    bool isFlag() const { return lapCommand < 0; }
    bool isPit() const { return intLapType & (PITIN | PITOUT); }
    bool isTrack() const { return isReal() && !isPit(); }
    // A valid pit entry: one stop of its kart, and where a stint begins.
    bool isPitStop() const { return has(PITIN) && !has(INVALID); }
    bool has(int typeBit) const { return intLapType & typeBit; }
    bool hasFlag(int flagBit) const { return intLapFlags & flagBit; }
    // Position key of the lap's end (complete) or of its last sector (open).
    int positionKey() const;
    int endKey() const { return lapNum * 1000 + keyOffset; }

    static int liveCount();

    // What the lap pass, the rankings and the searches of lap lists read, together in the lap's
    // first HotBytes (the lap pass asks for those of the laps ahead; at hour 23 the laps it walks
    // are scattered over the heap).
    qint64 timestamp = 0;
    qint64 lapStartTimestamp = 0;
    RunCompetitor *competitor = nullptr;
    // positionAtLap remembered: the competitor's positions stamp and the key it was read at.
    mutable quint64 posMemoStamp = 0;
    mutable int posMemoKey = 0;
    mutable int posMemo = 0;
    LapBits<INVALID | DELETED> intLapType;
    LapBits<WARMUP | RED> intLapFlags;
    int lapCommand = 0;
    int lapNum = 0;
    int currentLapNum = 0;
    int keyOffset = 0;
    int isComplete = 0;
    int sectorsPassed = 0;
    int lapTime = 0;
    int runIndex = -1;
    int markUpdated = 0;
    int markRefresh = 0;
    int isReversed = 0;
    int sectorsCount = 0;
    // How many times a competitor's countedLaps holds this lap: a lap held nowhere is not
    // searched for there (a search of thousands of laps for every new lap).
    int countedIn = 0;
    int lapId = -1;
    static const int HotBytes = 104; // up to here

    RunSectorEntry sectorEntries[MaxSectors];
    qint64 dbId = -1;
    int forceRestart = 0;
    int counted = 0;
    int transponderId = -1;
    int avgLapTime = 0;
    // Where the stints last found this lap in its competitor's allLaps (checked before use).
    int stintIndexHint = -1;
    QList<RunHit *> hits;
    int maxSector = 0;
    int markDb = 0;
    int cumulativeTime = 0;
    int pilotId = -1;
    int carId = -1;
    QString lastSectorName;
    int lastSectorTime = 0;
    int changingPilotId = -1;
    // Amount this lap added to its competitor's sum of lap times while counted.
    int countedTime = 0;
    // Where an edit under way keeps what this lap showed before it (see RunCompetitor::noteShown).
    int shownSlot = -1;
    // Deleted: the lap that took its end as its opening passing then (its id; -1: none).
    int handedEndTo = -1;
    // What the clients were last sent of this lap: a print of its values, valid while sentEpoch
    // is the run's (a full list starts a new epoch; 0: none sent since).
    quint64 sentPrint = 0;
    quint64 sentEpoch = 0;
};

#endif // RUNLAP_H
