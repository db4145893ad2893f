#ifndef RACERESULTS_H
#define RACERESULTS_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>

class RaceRoster;
class RaceRuns;

// The results of a race: the live results of each run as the timing reports them, their fold
// into the competitors' runs lists, and the summaries built from those lists (best lap,
// qualifying result, points), up to the combined results table. It owns the live results and
// the rules of a summary; the competitors' records stay in the roster, reached through its
// competitor walk, and the run types come from the runs.
class RaceResults
{
public:
    RaceResults(RaceRoster &roster, const RaceRuns &runs);

    QJsonArray runResults(int raceRunId) const { return mLive.value(raceRunId); }
    void clear() { mLive.clear(); }

    // One results report of a run (live, from the archive or the closing one) folded in.
    void fold(const QJsonObject &report);
    // The competitor's summary from its runs list; {"recalcAll": true} recomputes every racer.
    void recalc(const QJsonObject &entry, QJsonObject &competitor);
    void recalcAll();
    // The seats' competitors forget the run each seat names.
    void forgetRun(const QJsonArray &seats);
    // Entries of a removed run dropped (the first one of each competitor when onlyFirst).
    void pruneRun(int raceRunId, bool onlyFirst);
    // Entries of runs the race no longer has dropped, as a stored race is read.
    void pruneGoneRuns();
    // The operator's change of one competitor's summary; false when there is none to change.
    bool applyChange(const QJsonObject &change);

    QJsonArray buildResultsTable() const;
    int classifiedCount(bool classifiedOnly) const;

private:
    // The racers whose team is teamId, in racers order.
    QList<QJsonObject> membersOf(int teamId) const;
    void addMembersSummary(QJsonObject &row, int teamId) const;

    RaceRoster &mRoster;
    const RaceRuns &mRuns;
    QMap<int, QJsonArray> mLive;
};

#endif // RACERESULTS_H
