#include "racemanagerform.h"

// Operations of the tab that the tab's later work fills in; declared now so the form's
// by-name connections and the plug-in's wiring are complete.

void RaceManagerForm::on_actionAddComment_triggered()
{
}

void RaceManagerForm::on_actionAddGroup_triggered()
{
}

void RaceManagerForm::on_actionAddRacer_triggered()
{
}

void RaceManagerForm::on_actionAddRun_triggered()
{
}

void RaceManagerForm::on_actionAddTeam_triggered()
{
}

void RaceManagerForm::on_actionAssignAllPoints_triggered()
{
}

void RaceManagerForm::on_actionAssignPoints_triggered()
{
}

void RaceManagerForm::on_actionAssignRacePoints_triggered()
{
}

void RaceManagerForm::on_actionCancelDisqual_triggered()
{
}

void RaceManagerForm::on_actionCombinePreset_triggered()
{
}

void RaceManagerForm::on_actionDeleteComment_triggered()
{
}

void RaceManagerForm::on_actionDeleteGroup_triggered()
{
}

void RaceManagerForm::on_actionDeletePreset_triggered()
{
}

void RaceManagerForm::on_actionInsertRacersList_triggered()
{
}

void RaceManagerForm::on_actionInsertTeamsList_triggered()
{
}

void RaceManagerForm::on_actionRemoveEmptySeats_triggered()
{
}

void RaceManagerForm::on_actionRemoveRacers_triggered()
{
}

void RaceManagerForm::on_actionRemoveRun_triggered()
{
}

void RaceManagerForm::on_actionRemoveTeams_triggered()
{
}

void RaceManagerForm::on_actionReplacePreset_triggered()
{
}

void RaceManagerForm::on_actionResetAllPoints_triggered()
{
}

void RaceManagerForm::on_actionResetPoints_triggered()
{
}

void RaceManagerForm::on_actionResetRacePoints_triggered()
{
}

void RaceManagerForm::on_actionResetSeatItem_triggered()
{
}

void RaceManagerForm::on_actionResetSeats_triggered()
{
}

void RaceManagerForm::on_actionSetDisqual_triggered()
{
}

void RaceManagerForm::on_cbOnlineRegistration_clicked()
{
}

void RaceManagerForm::on_cbOnlineRegistration_stateChanged(int)
{
}

void RaceManagerForm::on_cbRacePointsSchemes_activated(int)
{
}

void RaceManagerForm::on_dtRaceDate_editingFinished()
{
}

void RaceManagerForm::on_dtRegLimitDate_editingFinished()
{
}

void RaceManagerForm::on_groupsSelectMenu_triggered(QAction *)
{
}

void RaceManagerForm::on_leRaceComment_editingFinished()
{
}

void RaceManagerForm::on_leRaceName_editingFinished()
{
}

void RaceManagerForm::on_lwRuns_currentItemChanged(QListWidgetItem *, QListWidgetItem *)
{
}

void RaceManagerForm::on_lwRuns_customContextMenuRequested(QPoint)
{
}

void RaceManagerForm::on_lwRuns_doubleClicked(QModelIndex)
{
}

void RaceManagerForm::on_mGroupsListModel_groupsListChanged()
{
}

void RaceManagerForm::on_mRacersListModel_racerDataChanged(QJsonObject)
{
}

void RaceManagerForm::on_mRacersListModel_racersDeleted(QList<qint32>)
{
}

void RaceManagerForm::on_mRacersListModel_racersSorted(QString, Qt::SortOrder)
{
}

void RaceManagerForm::on_mTeamsListModel_teamDataChanged(int, QJsonObject)
{
}

void RaceManagerForm::on_mTeamsListModel_teamsDeleted(QList<qint32>)
{
}

void RaceManagerForm::on_pbAdditionalParams_clicked()
{
}

void RaceManagerForm::on_pbAssignPointsToRace_clicked()
{
}

void RaceManagerForm::on_pbAssignPoints_clicked()
{
}

void RaceManagerForm::on_pbResetPoints_clicked()
{
}

void RaceManagerForm::on_pbSaveRace_clicked()
{
}

void RaceManagerForm::on_teamsSelectMenu_triggered(QAction *)
{
}

void RaceManagerForm::on_tvGroupsList_ctrlDelClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvGroupsList_ctrlReturnClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvPreset_customContextMenuRequested(QPoint)
{
}

void RaceManagerForm::on_tvRacersList_ctrlDelClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvRacersList_ctrlReturnClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvRacersList_customContextMenuRequested(QPoint)
{
}

void RaceManagerForm::on_tvRunComments_customContextMenuRequested(QPoint)
{
}

void RaceManagerForm::on_tvTeamsList_ctrlDelClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvTeamsList_ctrlReturnClicked(QModelIndex)
{
}

void RaceManagerForm::on_tvTeamsList_customContextMenuRequested(QPoint)
{
}

void RaceManagerForm::runParamsUpdated(RaceRunItemWidget *)
{
}

void RaceManagerForm::runSettingsClicked()
{
}

void RaceManagerForm::startStopRun(QJsonObject)
{
}

void RaceManagerForm::on_pbUploadReglament_clicked()
{
}

void RaceManagerForm::on_cbTeamRegister_clicked()
{
}

void RaceManagerForm::on_cbQualByAttemptsSum_stateChanged(int)
{
}

void RaceManagerForm::startLightsClicked(QJsonObject)
{
}

void RaceManagerForm::on_cbHiddenRace_clicked(bool)
{
}

void RaceManagerForm::on_actionAddFromDatabase_triggered()
{
}

void RaceManagerForm::on_cbByGroups_clicked(bool)
{
}

void RaceManagerForm::on_cbHidePilotsOnWeb_clicked(bool)
{
}

void RaceManagerForm::on_sbRacersLimit_editingFinished()
{
}

void RaceManagerForm::on_actionDistributeToRuns_triggered()
{
}

void RaceManagerForm::sortPreset(QString, PresetModel *, Qt::SortOrder)
{
}

void RaceManagerForm::runRowsMoved(QModelIndex, int, int, QModelIndex, int)
{
}
