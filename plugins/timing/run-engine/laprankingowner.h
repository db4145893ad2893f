#ifndef LAPRANKINGOWNER_H
#define LAPRANKINGOWNER_H

class RunCompetitor;
class RunLap;

// What the lap-key ranking tells the run that owns it: which laps now show other positions.
// The run decides which laps go out with the next laps update; the ranking only knows keys.
class LapRankingOwner
{
public:
    virtual ~LapRankingOwner() = default;

    // The lap shows values the ranking moved (its own entry, or the change at its next key).
    virtual void lapRankChanged(RunLap *lap) = 0;
    // The laps of c that show the entry at key (not only its holder) show another position.
    virtual void keyRankChanged(RunCompetitor *c, int key) = 0;
    // The entry at key (held by lap) got another place or change; leadMoved: it became or
    // stopped being the leader there.
    virtual void entryRankChanged(RunCompetitor *c, RunLap *lap, int key, bool leadMoved) = 0;
};

#endif // LAPRANKINGOWNER_H
