#ifndef RACECOMMANDS_H
#define RACECOMMANDS_H

#include <QJsonObject>
#include <QList>

class RunLifecycle;
struct TimingRuns;
class VexoRun;

// Commands for all the runs of a race, or for the run that a race heat or a queued desk run
// stands for: they pick the runs and hand each the command. Holds no state of its own; apart
// because the rules of which runs a race command reaches are one thing to read and test.
class RaceCommands
{
public:
    RaceCommands(TimingRuns &runs, RunLifecycle &lifecycle);

    void onChangePilotTeam(const QJsonObject &p);
    void onRenameRaceCompetitor(const QJsonObject &p);
    void onUpdateTeamData(const QJsonObject &p);
    void onUpdateRaceParams(const QJsonObject &p);
    void onReplaceRunPreset(const QJsonObject &p);
    void onUpdateRunParams(const QJsonObject &p);
    void onSendIntervalsReport(const QJsonObject &p);
    void onCleanupRace(const QJsonObject &p);

private:
    QList<VexoRun *> runsOfRace(int raceId) const;

    TimingRuns &track;
    RunLifecycle &lifecycle;
};

#endif // RACECOMMANDS_H
