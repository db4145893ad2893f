// The race tab's answers to edits made in its racers, teams and groups lists: the change goes
// into the race, the other views follow, and the other plug-ins and the online service are told.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "pitmanagerform.h"

// The recount has to come first, so that the list model receives groups carrying the new counts.
// Call this after the race itself has been changed, since nothing is taken from the views.
void RaceManagerForm::refreshGroupCounts()
{
    mRace.recalcGroupsRacersCount();
    mGroupsListModel->setGroups(mRace.getGroups());
}

// Handles a partial edit: only the keys present in json are applied, and the others keep their
// stored values. The setters for the present keys run first; the views, the online announcement
// and the pit manager are refreshed once afterwards, because they read the racer back from the
// race and the list.
void RaceManagerForm::on_mRacersListModel_racerDataChanged(QJsonObject json)
{
    const int competitorId = json.value(QStringLiteral("competitorId")).toInt(-1);
    if (competitorId == -1)
        return;
    // A key holding null still counts as present, because only a missing key is undefined. For
    // example, a null teamId goes on to changePilotTeam as -1, which takes the racer out of the
    // team.
    auto has = [&json](const char *key) { return !json.value(QLatin1String(key)).isUndefined(); };
    // Sends the value as the race now stores it, so it must run after the matching setter. The
    // stored keys are lower case ("regnum") while the edit uses "regNum". Racers without a
    // clientId are skipped.
    auto clientUpdate = [this, competitorId](const char *key) {
        const QJsonObject racer = mRace.getRacer(competitorId);
        const int clientId = racer.value(QStringLiteral("clientId")).toInt(-1);
        if (mPlugin && clientId != -1)
            send(QStringLiteral("update_client_data"),
                 {{"clientId", clientId}, {QLatin1String(key), racer.value(QLatin1String(key))}});
    };
    if (has("name"))
        mRace.setRacerName(competitorId, json.value(QStringLiteral("name")).toString(), true);
    if (has("regNum")) {
        mRace.setRacerRegNum(competitorId, json.value(QStringLiteral("regNum")).toString());
        clientUpdate("regnum");
    }
    if (has("nrskNum")) {
        mRace.setRacerNrskNum(competitorId, json.value(QStringLiteral("nrskNum")).toString());
        clientUpdate("nrsknum");
    }
    // Going through QVariant accepts both a number and a text: 7 and "7" both become "7", whereas
    // QJsonValue::toString would turn the number into an empty string.
    if (has("num"))
        mRace.setRacerNum(competitorId, json.value(QStringLiteral("num")).toVariant().toString());
    if (has("transponderId"))
        mRace.setRacerTransponderId(competitorId, json.value(QStringLiteral("transponderId")).toInt(-1));
    if (has("teamId"))
        changePilotTeam(competitorId, json.value(QStringLiteral("teamId")).toInt(-1));
    if (has("groupId")) {
        setRacerGroup(competitorId, json.value(QStringLiteral("groupId")).toInt(-1));
        refreshGroupCounts();
    }
    if (has("addGroup")) {
        const QJsonArray groups = json.value(QStringLiteral("addGroup")).toArray();
        mRace.setRacerAddGroup(competitorId, groups);
        mRacersListModel->setRacerAddGroups(competitorId, groups);
        updateRaceResults();
        refreshGroupCounts();
    }
    if (has("addWeight"))
        mRace.setRacerAddWeight(competitorId, json.value(QStringLiteral("addWeight")).toDouble(0));
    if (has("weight"))
        mRace.setRacerWeight(competitorId, json.value(QStringLiteral("weight")).toDouble(0));

    updateRaceResults();
    if (auto *pm = qobject_cast<PresetModel *>(ui->tvPreset->model()))
        updatePresetView(pm);
    mRacersListModel->refreshAll();
    // Builds its message from the race, so it has to stay behind the setters above.
    sendRacerUpdate(competitorId);
    if (mPitManagerForm)
        mPitManagerForm->setPilotsList(mRacersListModel->getPilotsList());
}

// Removes racers from the race, the racers list and the team counts together. The results, group
// counts and messages follow after the loop, when the whole batch is gone.
void RaceManagerForm::on_mRacersListModel_racersDeleted(QList<qint32> delList)
{
    QJsonArray removed;
    // A batch of removals is stored and published once.
    mRace.mSaveLocked = true;
    for (int competitorId : delList) {
        // The registration id and the team id are read before removeRacer, because both come from
        // the racer's record. Racers without a regUuid are removed here too but are not named in
        // the online command.
        const QString regUuid = mRace.getRacer(competitorId).value(QStringLiteral("regUuid")).toString();
        if (!regUuid.isEmpty())
            removed.append(regUuid);
        const int teamId = mRace.getRacerTeamId(competitorId);
        mRace.removeRacer(competitorId);
        mRacersListModel->removeRacer(competitorId, true);
        mTeamsListModel->decrementRacersCount(teamId);
    }
    mRace.mSaveLocked = false;
    mRace.saveRace(true, false);
    // With a pilots limit set, the whole list is loaded again from the race instead of just losing
    // the removed rows.
    if (mRace.getPilotsLimit() > 0)
        mRacersListModel->updateRacers(mRace.getRacers());
    updateRaceResults();
    refreshGroupCounts();
    send(QStringLiteral("update_race"),
         {{"command", "removeRacers"}, {"raceGuid", mRace.getRaceGuid()}, {"removePilotsList", removed}});
    send(QStringLiteral("send_intervals_report"), {{"pilotsPreset", mRace.buildPilotsPreset()},
                                                    {"raceId", double(mRace.mRaceId)},
                                                    {"runId", mCurrentRunId}});
    if (mPitManagerForm)
        mPitManagerForm->setPilotsList(mRacersListModel->getPilotsList());
}

void RaceManagerForm::on_mRacersListModel_racersSorted(QString colId, Qt::SortOrder order)
{
    mRace.sortRacers(colId, order);
}

// The change is stored first and the team is then read back, so the message combines the bare
// change ("teamData") with the full stored state, such as the next pilot, which js need not
// contain.
void RaceManagerForm::on_mTeamsListModel_teamDataChanged(int id, QJsonObject js)
{
    mRace.setTeamData(id, js);
    // Racer rows and seats show the team's name, so they are refreshed only when the name is part
    // of the change.
    if (js.contains(QStringLiteral("teamName"))) {
        mRacersListModel->setTeamName(id, js.value(QStringLiteral("teamName")).toString());
        if (auto *pm = qobject_cast<PresetModel *>(ui->tvPreset->model()))
            updatePresetView(pm);
    }
    const QJsonObject team = mRace.getTeam(id);
    const QJsonObject nextPilot = team.value(QStringLiteral("nextPilot")).toObject();
    // With next pilot "Petrov" and team "Red", fullName is "Petrov - Red". Without a next pilot it
    // is " - Red" and pilotId is -1.
    QJsonObject data{{"raceId", double(mRace.mRaceId)},
                     {"teamId", id},
                     {"teamData", js},
                     {"fullName", nextPilot.value(QStringLiteral("pilotName")).toString() + QStringLiteral(" - ")
                                      + team.value(QStringLiteral("name")).toString()},
                     {"pilotId", nextPilot.value(QStringLiteral("pilotId")).toInt(-1)}};
    if (team.contains(QStringLiteral("num")))
        data.insert(QStringLiteral("teamNum"), team.value(QStringLiteral("num")));
    send(QStringLiteral("update_team_data"), data);
    sendTeamCommand(id, QStringLiteral("updateRaceTeam"));
}

void RaceManagerForm::on_mTeamsListModel_teamsDeleted(QList<qint32> delList)
{
    for (int teamId : delList) {
        mRacersListModel->clearTeam(teamId);
        // Must precede removeTeam: sendTeamCommand fills its message from the team's record in the
        // race.
        sendTeamCommand(teamId, QStringLiteral("removeRaceTeam"));
        // removeTeam hands back the ids of the former members. Their updates go out only now, so
        // that sendRacerUpdate reads their team as it is after the removal.
        const QJsonArray members = mRace.removeTeam(teamId);
        for (const QJsonValue &id : members)
            sendRacerUpdate(id.toInt());
    }
}

void RaceManagerForm::on_mGroupsListModel_groupsListChanged()
{
    // The list is the source here. The other two models are then given the race's groups, not the
    // list's, so that they show what the race has stored.
    mRace.updateGroups(mGroupsListModel->getGroups());
    mRacersListModel->setGroups(mRace.getGroups());
    mRaceResultsModel.setGroups(mRace.getGroups());
    updateRaceResults();
}
