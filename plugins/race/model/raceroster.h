#ifndef RACEROSTER_H
#define RACEROSTER_H

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

// Who takes part in a race: the racers, the teams and the competitor groups, with the id
// counters that hand out new ids and the racers' limit. It owns the id -> position maps behind
// every lookup and the one walk over competitors (a racer or a team by id, or every record of
// a list), so the seating, results and points code never indexes the arrays itself. It knows
// nothing of runs, storage or the bus: an edit returns whether the race changed and the race
// decides what to store and announce.
class RaceRoster
{
public:
    static constexpr int firstTeamId = 1000000;

    static QString newGuid();

    // --- the lists ---
    const QJsonArray &racers() const { return mRacers; }
    const QJsonArray &teams() const { return mTeams; }
    const QJsonArray &groups() const { return mGroups; }
    void clear();
    void setRacers(const QJsonArray &racers);
    void setTeams(const QJsonArray &teams);
    void setGroups(const QJsonArray &groups);
    QString groupName(int groupId) const { return mGroupNames.value(groupId); }

    // --- lookups ---
    int racerIndex(int competitorId) const;
    int teamIndex(int teamId) const;
    QJsonObject racer(int competitorId) const;
    QJsonObject racerAt(int index) const;
    QJsonObject team(int teamId) const;
    QJsonObject teamAt(int index) const;
    QMap<int, QJsonObject> racersMap() const;
    void replaceRacer(int index, const QJsonObject &racer) { mRacers.replace(index, racer); }
    void replaceTeam(int index, const QJsonObject &team) { mTeams.replace(index, team); }
    void removeRacerAt(int index);

    // --- the competitor walk ---
    // An id names a racer or a team; the list looked at first decides which, as ids of the two
    // kinds may meet in an old record.
    enum class Lookup { RacersFirst, TeamsFirst };
    // The record with this id handed to edit and written back; false when neither list has it.
    template<typename Edit>
    bool editCompetitor(int id, Lookup order, Edit edit)
    {
        if (order == Lookup::RacersFirst)
            return editRacer(id, edit) || editTeam(id, edit);
        return editTeam(id, edit) || editRacer(id, edit);
    }
    template<typename Edit>
    bool editRacer(int competitorId, Edit edit) { return editAt(mRacers, racerIndex(competitorId), edit); }
    template<typename Edit>
    bool editTeam(int teamId, Edit edit) { return editAt(mTeams, teamIndex(teamId), edit); }
    // Every record of the list handed to edit; the ones it returns true for are written back.
    template<typename Edit>
    static void editEach(QJsonArray &list, Edit edit)
    {
        for (int i = 0; i < list.size(); ++i) {
            QJsonObject record = list.at(i).toObject();
            if (edit(record))
                list.replace(i, record);
        }
    }
    template<typename Edit>
    void editRacers(Edit edit) { editEach(mRacers, edit); }
    template<typename Edit>
    void editTeams(Edit edit) { editEach(mTeams, edit); }

    // --- id counters and the limit ---
    int nextCompetitorId() const { return mNextCompetitorId; }
    int nextTeamId() const { return mNextTeamId; }
    void setNextCompetitorId(int id) { mNextCompetitorId = id; }
    void raiseCompetitorCounter(int id);
    void raiseTeamCounter(int id);
    int pilotsLimit() const { return mPilotsLimit; }
    void setPilotsLimit(int limit) { mPilotsLimit = limit; }

    // --- racers ---
    int addRacer(int competitorId, int position, bool remoteReg);
    // False when the client has no id or is a racer already.
    bool addRacerFromClient(const QJsonObject &client);
    // False when no racer has the id.
    bool removeRacer(int competitorId);
    void removeRacerFromTeam(int competitorId, int teamId);
    bool setRacerKey(int competitorId, const QString &key, const QJsonValue &value);
    bool setRacerKeyKeepingOld(int competitorId, const QString &key, const QString &oldKey, const QString &value);
    // False when the racer is missing or has the value already.
    bool setRacerKeyIfChanged(int competitorId, const QString &key, const QJsonValue &value);
    bool setRacerTeamId(int competitorId, int teamId);
    bool setRacerTeamGuid(int competitorId, const QString &teamGuid);
    void sortRacers(const QString &dataId, Qt::SortOrder order);
    bool setDisqualified(const QJsonArray &ids, bool disqualified);

    // --- teams ---
    int addTeam(int teamId);
    void appendTeam(const QJsonObject &team);
    QString generatePinCode() const;
    // The team's code, made now when it has none (*made tells).
    QString teamPinCode(int teamId, bool *made);
    // The team's fields from data; its pilots get its name (*name too). False when no team has
    // the id.
    bool setTeamData(int teamId, const QJsonObject &data, QString *name);
    bool setTeamNextPilot(int teamId, const QJsonObject &nextPilot);
    QJsonArray removeTeam(int teamId, bool *found);
    // A stored team's old "transponder" key and missing PIN code mended; true when any was.
    bool repairTeams();

    // --- groups ---
    void updateGroups(const QJsonArray &groups);
    void recalcGroupsRacersCount();

    // --- what a run start carries ---
    QJsonArray buildPilotsPreset() const;
    QJsonArray buildTeamsPreset() const;

private:
    template<typename Edit>
    static bool editAt(QJsonArray &list, int index, Edit &edit)
    {
        if (index < 0)
            return false;
        QJsonObject record = list.at(index).toObject();
        edit(record);
        list.replace(index, record);
        return true;
    }
    bool pilotsLimitReached() const;
    void recalcPendingFlags();
    void rebuildGroupNames();
    // The id -> position maps behind racerIndex and teamIndex. Appends keep them; any other
    // change of the arrays' order or size drops them and the next lookup rebuilds them.
    void racerAppended() const;
    void teamAppended() const;
    void racersReordered() const { mRacerPosSize = -1; }
    void teamsReordered() const { mTeamPosSize = -1; }

    QJsonArray mRacers;
    QJsonArray mTeams;
    QJsonArray mGroups;
    QMap<int, QString> mGroupNames;
    int mNextCompetitorId = 0;
    int mNextTeamId = firstTeamId;
    int mPilotsLimit = 0;
    mutable QHash<int, int> mRacerPos;
    mutable QHash<int, int> mTeamPos;
    mutable int mRacerPosSize = -1; // the racers count mRacerPos was built for, -1: none
    mutable int mTeamPosSize = -1;
};

#endif // RACEROSTER_H
