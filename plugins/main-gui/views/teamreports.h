#ifndef TEAMREPORTS_H
#define TEAMREPORTS_H

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

class IntervalsReportModel;
class PilotsChangesModel;
class PilotsTotalSessionsModel;

// A team race's three reports of one run: the pilots' intervals, the pilot changes and each
// pilot's totals. The main window keeps one set for the live run and one for the loaded run;
// the three are filled from the same intervals reports and list the same competitors, so a
// report, a new run, a run gone, a competitor taken out and the race's limits reach all three
// here at once, and a set's reports never disagree about which run or race they show.
class TeamReports
{
public:
    TeamReports();
    ~TeamReports();
    TeamReports(const TeamReports &) = delete;
    TeamReports &operator=(const TeamReports &) = delete;

    IntervalsReportModel *const intervals;
    PilotsChangesModel *const changes;
    PilotsTotalSessionsModel *const totals;

    // An intervals report of the run: racers and teamPilots are the race record's lookups.
    // inRun, for a loaded run, names the competitors still in its results.
    void update(const QJsonArray &intervalsData, const QHash<int, QJsonObject> &racers,
                const QHash<int, QJsonArray> &teamPilots, const QSet<int> *inRun = nullptr);
    void clear();
    void removeCompetitor(int competitorId);
    // The race's session and total limits, and its least pit stop (ms) for the changes.
    void setRaceLimits(const QJsonObject &raceParams, int minimalPitMs);
};

#endif // TEAMREPORTS_H
