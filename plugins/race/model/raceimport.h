#ifndef RACEIMPORT_H
#define RACEIMPORT_H

#include <QJsonArray>

class RaceEditing;
class RaceResults;
class RaceRoster;
class RaceRuns;

// Taking the racers, teams or runs of another stored race into this one. It owns the rules of
// what comes along: a competitor starts without the results it earned there and with a
// registration of this race, a run comes without its stored run, id, GUID and seats. It keeps
// no state of its own; the race walks the operator's list and calls it per part.
class RaceImport
{
public:
    RaceImport(RaceRoster &roster, RaceRuns &runs, RaceResults &results, RaceEditing &editing);

    void takeRacers(const QJsonArray &racers);
    void takeTeams(const QJsonArray &teams);
    void takeRuns(const QJsonArray &runs);

private:
    RaceRoster &mRoster;
    RaceRuns &mRuns;
    RaceResults &mResults;
    RaceEditing &mEditing;
};

#endif // RACEIMPORT_H
