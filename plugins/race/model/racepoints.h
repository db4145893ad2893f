#ifndef RACEPOINTS_H
#define RACEPOINTS_H

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

class RaceResults;
class RaceRoster;
class RaceRuns;
class RaceStore;

// Points schemes and the scripts that turn a ranking into points: a run's points from its live
// results, the race's points from every racer's run points, and the script check of the
// schemes dialog. It owns the schemes as read from the "points_schemes" table (kept there
// through the store) and the rules of ranking for a script; the points it hands out for the
// race land in the roster's records, the run points go back to the tab as a result.
class RacePoints
{
public:
    RacePoints(RaceStore &store, RaceRoster &roster, const RaceRuns &runs, const RaceResults &results);

    void load();
    const QMap<int, QJsonObject> &schemes() const { return mSchemes; }
    int add(const QString &name, const QString &script);
    void update(int id, const QString &name, const QString &script);
    void remove(int id);

    // 0 with the points in result, -1 with the error in result.
    int assignPoints(int raceRunId, int schemeId, QJsonObject &result) const;
    // Writes "racePoints" into the roster; 0 when it did (and the race must be stored).
    int assignRacePoints(int schemeId, int count, QJsonObject &result, const QJsonArray &order);
    int testScript(int count, const QString &script, QJsonObject &result) const;

private:
    RaceStore &mStore;
    RaceRoster &mRoster;
    const RaceRuns &mRuns;
    const RaceResults &mResults;
    QMap<int, QJsonObject> mSchemes;
};

#endif // RACEPOINTS_H
