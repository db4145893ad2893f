#ifndef RACESEATING_H
#define RACESEATING_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class RaceRoster;
class RaceRuns;

// The seating of the runs: which kart a racer or team takes in a run, and the operator's moves
// of seats (karts added, seats moved, swapped, emptied, combined, sorted, racers seated). It
// owns the rules of a seat and reads the racers and teams it seats; the seats themselves stay
// in the run records of RaceRuns, edited through its one run walk. Storing is the race's
// business: a change returns what the race needs to finish it (seats set aside, a message).
class RaceSeating
{
public:
    RaceSeating(RaceRuns &runs, const RaceRoster &roster);

    void addCars(const QJsonObject &cars, int raceRunId);
    // False when the drop does not carry exactly one seat (nothing to store).
    bool moveSeat(const QJsonObject &seats, int dropRow, int raceRunId);
    // The seats before the change.
    QJsonArray replace(const QJsonObject &seats, int raceRunId);
    QJsonObject combine(const QJsonObject &request, int raceRunId);
    // The emptied seats as they were, each with its raceRunId, for the results to forget.
    QJsonArray clear(const QList<int> &rows, int raceRunId);
    QJsonArray clearAll(int raceRunId);
    QJsonArray remove(const QList<int> &rows, int raceRunId);
    // False when there is no such run.
    bool removeEmpty(int raceRunId);
    // False when dataId names no order.
    bool sort(const QString &dataId, int raceRunId, int order);
    void seatRacers(const QJsonObject &drop, int startRow, int raceRunId);

    // The run's seats as the views show them: positions, team names, seats that are set.
    QJsonObject runSeats(int raceRunId, bool teamAndPilotNames) const;
    QJsonArray freeSeats(int raceRunId) const;
    QJsonObject seatAt(int raceRunId, int row) const;

    // A racer's value copied into the seats that carry it (the first seat of each run).
    void writeSeatCopies(int competitorId, const QString &key, const QJsonValue &value, bool onlyWithoutKart);
    // "team - pilot" seat names of the team follow its new name.
    void renameTeamSeats(int teamId, const QString &name);

    // How many of n racers each of the first groups runs takes when they are spread over them:
    // as even as can be, the larger shares first.
    static QList<int> distributionSizes(int n, int groups);

    // The number order of seats: digits only, compared by value for any length.
    static bool numLess(const QString &a, const QString &b, bool descending);

private:
    RaceRuns &mRuns;
    const RaceRoster &mRoster;
};

#endif // RACESEATING_H
