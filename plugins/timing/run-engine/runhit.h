#ifndef RUNHIT_H
#define RUNHIT_H

#include "slotpool.h"

#include <QList>
#include <QtGlobal>

// Timing line ids and flag codes carried in RunHit::laneId.
namespace RunLine {
enum : int {
    SF = 0, S1 = 1, S2 = 2, PitIn = 3, PitOut = 4, S3 = 5, S4 = 6, Bad = 7,
};
enum FlagCode : int {
    Warmup = -1, Green = -2, Yellow = -3, Red = -4, Finish = -5, TimeLimit = -6,
};
inline bool isSector(int line) { return line == S1 || line == S2 || line == S3 || line == S4; }
// The sector count a passing of a sector line shows (track not reversed): its sectors and the last.
inline int sectorsCountShown(int line) { return line == S1 ? 2 : line == S2 ? 3 : line == S3 ? 4 : 5; }
} // namespace RunLine

// Flag state bits of a passing (RunHit::flagState).
namespace HitFlag {
enum : int { Warmup = 0x100, Green = 0x200, Yellow = 0x400, Red = 0x800, FinishPassed = 0x1000 };
}

// Special values of the intake.
namespace HitSpecial {
enum : int { IgnoredTransponder = 65534, RejectedBattery = 5555, MinBattery = 1500, MaxBattery = 3800 };
}

// One passing of a transponder over a timing line, or a flag pseudo-passing. From a pool of
// their own, as the laps.
class RunHit : public SlotPooled<RunHit>
{
public:
    RunHit();
    RunHit(const RunHit &other);
    RunHit &operator=(const RunHit &other) = default;
    ~RunHit();

    // Mode tests of the automatic start lane: 0 any line, 1 not the pit lines, 2 the finish
    // line only, 3 not the pit entry, 4 the pit exit only.
    bool matchesLaneMode(int mode) const;

    static int liveCount();

    qint64 hitId = -1;
    qint64 dbId = -1;
    qint64 competitorId = -1;
    QList<int> lapIds;
    // The lap ids its stored row holds (meaningful with a dbId): an update re-stores it on a change.
    QList<int> storedLapIds;
    bool rejected = false;
    qint64 timestamp = 0;
    qint32 transponderId = 0;
    qint32 laneId = -1;
    qint32 batteryVoltage = 0;
    qint32 flagState = 0;
    bool dbUpdateQueued = false;
    bool isNew = false;
    bool manual = false;
};

#endif // RUNHIT_H
