// The race tab's menu actions, buttons and race-level fields: racers, teams and groups added and
// removed, runs added and removed, points and disqualification, the race's own settings, the
// run comments and the lists pasted from the clipboard.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "racerunitemwidget.h"
#include "racerunresultsmodel.h"
#include "runcommentsmodel.h"
#include "selectpointsschemedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// One entry per non-empty line; only the first tab-separated column names it.
QStringList pastedNames()
{
    // Matches a single carriage return or line feed, so a Windows line end splits twice and leaves
    // an empty part, which the split then drops. Being static, the expression is built once.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    QStringList names;
    // For a clipboard with "A, tab, 12" and "B, tab, 7" on two lines, the result is A and B. A
    // line that starts with a tab is not empty, so it still counts and gives an empty name.
    const QStringList lines = QApplication::clipboard()->text().split(lineBreak, Qt::SkipEmptyParts);
    for (const QString &line : lines)
        names << line.section(QLatin1Char('\t'), 0, 0);
    // An empty or non-text clipboard gives an empty list, on which both paste actions add nothing.
    return names;
}

} // namespace

// --- racers, teams, groups ---

void RaceManagerForm::on_actionAddRacer_triggered()
{
    // The menu entry and the keyboard shortcut share one slot, so a change to how racers are added
    // belongs there and covers both.
    on_tvRacersList_ctrlReturnClicked(ui->tvRacersList->pressedIndex);
}

void RaceManagerForm::on_actionAddFromDatabase_triggered()
{
    // Only sends the request, with an empty payload; the race is not changed at this point.
    send(QStringLiteral("query_racer_from_database"), QJsonObject());
}

void RaceManagerForm::on_actionRemoveRacers_triggered()
{
    on_tvRacersList_ctrlDelClicked(ui->tvRacersList->currentIndex());
}

// The list may be sorted differently from the race's racers: each racer is read from its row.
void RaceManagerForm::on_groupsSelectMenu_triggered(QAction *a)
{
    if (!a)
        return;
    const int groupId = a->data().toInt();
    // The ids are collected once, before the first change, so regrouping one racer cannot alter
    // which others are handled.
    for (int competitorId : selectedRacerIds())
        setRacerGroup(competitorId, groupId);
}

void RaceManagerForm::on_actionAddTeam_triggered()
{
    // The index is invalid when no team is current, for instance in an empty list, so the slot has
    // to accept that.
    on_tvTeamsList_ctrlReturnClicked(ui->tvTeamsList->currentIndex());
}

void RaceManagerForm::on_actionRemoveTeams_triggered()
{
    on_tvTeamsList_ctrlDelClicked(ui->tvTeamsList->currentIndex());
}

void RaceManagerForm::on_actionAddGroup_triggered()
{
    on_tvGroupsList_ctrlReturnClicked(ui->tvGroupsList->currentIndex());
}

void RaceManagerForm::on_actionDeleteGroup_triggered()
{
    on_tvGroupsList_ctrlDelClicked(ui->tvGroupsList->currentIndex());
}

void RaceManagerForm::on_actionInsertRacersList_triggered()
{
    // Read before the lock is set, so the early return for an empty clipboard leaves the race
    // untouched and unsaved.
    const QStringList names = pastedNames();
    if (names.isEmpty())
        return;
    // One save with publishing for the whole list.
    mRace.mSaveLocked = true;
    for (const QString &name : names) {
        // The racer is created without saving, then named in the race and in the list model
        // separately, because neither call here updates the other.
        const int competitorId = addRacer(-1, -1, false);
        mRace.setRacerName(competitorId, name, false);
        mRacersListModel->setRacerName(competitorId, name);
    }
    // Cleared before the final save. A return added inside the loop would have to clear it as
    // well, or the flag would stay set after this action.
    mRace.mSaveLocked = false;
    updateRaceResults();
    mRace.saveRace(true, false);
}

void RaceManagerForm::on_actionInsertTeamsList_triggered()
{
    for (const QString &name : pastedNames()) {
        // The returned id links the steps that follow: the row is inserted first, so that the
        // later calls have something to name.
        const int teamId = mRace.addTeam(-1);
        mTeamsListModel->insertTeam(QModelIndex(), teamId);
        mRace.setTeamData(teamId, {{"teamName", name}});
        mTeamsListModel->setTeamName(teamId, name);
        // The racers list keeps team names of its own to show, so it has to be told separately
        // from the teams list.
        mRacersListModel->setTeamName(teamId, name);
        // Reads the team back from the race after naming it, so the row gets the complete record,
        // name included.
        mTeamsListModel->updateTeam(teamId, mRace.getTeam(teamId));
        // Announced once it has its name, so the online service gets the named team.
        sendTeamCommand(teamId, QStringLiteral("updateRaceTeam"));
    }
}

// --- runs ---

void RaceManagerForm::on_lwRuns_customContextMenuRequested(QPoint pos)
{
    // Stays -1 when the click hits empty space, and the menu is then opened without a run.
    int raceRunId = -1;
    if (QListWidgetItem *item = ui->lwRuns->itemAt(pos)) {
        if (auto *w = qobject_cast<RaceRunItemWidget *>(ui->lwRuns->itemWidget(item)))
            raceRunId = w->raceRunId();
    }
    // For a scrolling view the position is relative to the viewport, so the viewport does the
    // mapping; mapping through the list itself would be off by its frame.
    mMenus.popupRuns(raceRunId, ui->lwRuns->viewport()->mapToGlobal(pos));
}

void RaceManagerForm::on_lwRuns_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    // Becomes null when the list has no current item left.
    mSelectedRunItem = current;
}

void RaceManagerForm::on_lwRuns_doubleClicked(QModelIndex)
{
    if (QListWidgetItem *item = ui->lwRuns->currentItem())
        showRun(qobject_cast<RaceRunItemWidget *>(ui->lwRuns->itemWidget(item)));
}

void RaceManagerForm::on_actionAddRun_triggered()
{
    // Cancelling returns before anything is created, so the run list stays as it was.
    if (mRunSettingsDialog.exec() != QDialog::Accepted)
        return;
    // The settings come from the dialog, except pointsScheme: -1 means none is chosen, so
    // assigning points to all runs passes over this run until it gets one.
    const QJsonObject run{{"runName", mRunSettingsDialog.runName},
                          {"shortRunName", mRunSettingsDialog.shortRunName},
                          {"waitFirstPassing", mRunSettingsDialog.waitFirstPassing},
                          {"finishType", mRunSettingsDialog.finishType},
                          {"finishParam", mRunSettingsDialog.finishParam},
                          {"closeAfterFinish", mRunSettingsDialog.closeAfterFinish},
                          {"sortType", mRunSettingsDialog.sortType},
                          {"extraLaps", mRunSettingsDialog.extraLaps},
                          {"runType", mRunSettingsDialog.runType},
                          {"runPriority", mRunSettingsDialog.runPriority},
                          {"pointsScheme", -1},
                          {"startLightsVariant", mRunSettingsDialog.startLightsVariant},
                          {"pointsByGroups", mRunSettingsDialog.pointsByGroups}};
    addRunItem(run, true);
    // Sent after the run has been added, so that the answer is prepared with the new run already
    // in place.
    sendRemoteControlAnswer(QString());
}

void RaceManagerForm::on_actionRemoveRun_triggered()
{
    // The action's data only decides whether removal may start; -1 stops it before the
    // confirmation is shown. Which runs go is decided by the selection, so several can be removed
    // at once.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || action->data().toInt() == -1 || !confirmDelete(tr("Подтверждение")))
        return;
    // A copy of the selection, needed because taking items out of the list changes the selection
    // during the loop.
    const QList<QListWidgetItem *> selected = ui->lwRuns->selectedItems();
    for (QListWidgetItem *item : selected) {
        auto *w = qobject_cast<RaceRunItemWidget *>(ui->lwRuns->itemWidget(item));
        if (!w)
            continue;
        // Has to happen before takeItem(): removing the current item can make another one current,
        // and the slot for that stores the new item. Clearing afterwards would wipe it out.
        if (item == mSelectedRunItem)
            mSelectedRunItem = nullptr;
        // The run id is read from the widget, so this comes before removeItemWidget(), which gives
        // the widget up for deletion.
        mRace.removeRun(w->raceRunId());
        ui->lwRuns->removeItemWidget(item);
        // takeItem() hands ownership to the caller, so without the delete the item would leak.
        delete ui->lwRuns->takeItem(ui->lwRuns->row(item));
        updateRaceResults();
    }
}

// --- points and disqualification ---

void RaceManagerForm::on_actionAssignPoints_triggered()
{
    // The run id travels in the data of the triggering action. sender() is null when the slot is
    // called directly, and then nothing happens.
    if (auto *action = qobject_cast<QAction *>(sender()))
        assignPoints(action->data().toInt());
}

void RaceManagerForm::on_pbAssignPoints_clicked()
{
    // Works on the run whose results are on display, which need not be the one selected in the run
    // list. The cast gives null while the view has no results model.
    if (auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model()))
        assignPoints(results->raceRunId);
}

void RaceManagerForm::on_actionAssignAllPoints_triggered()
{
    for (int i = 0; i < mRace.getRunsCount(); ++i) {
        const QJsonObject run = mRace.getRunAt(i);
        // A missing scheme reads as -1 and counts as none. With schemes 3, -1 and missing, only
        // the first run gets points.
        if (run.value(QStringLiteral("pointsScheme")).toInt(-1) != -1)
            assignPoints(run.value(QStringLiteral("raceRunId")).toInt(-1));
    }
}

void RaceManagerForm::on_actionResetPoints_triggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (action && action->data().toInt() != -1)
        resetPoints(action->data().toInt());
}

void RaceManagerForm::on_actionResetAllPoints_triggered()
{
    // Goes through all runs, including those without a points scheme, unlike the loop that assigns
    // points.
    for (int i = 0; i < mRace.getRunsCount(); ++i)
        resetPoints(mRace.getRunAt(i).value(QStringLiteral("raceRunId")).toInt(-1));
}

void RaceManagerForm::on_actionAssignRacePoints_triggered()
{
    // The race's own scheme is preferred, and the dialog appears only when it is -1. The scheme
    // picked there is used for this one assignment and is not stored as the race's scheme here.
    int scheme = mRace.getPointsSchemeId();
    if (scheme == -1) {
        SelectPointsSchemeDialog dialog(this);
        dialog.setRunName(mRace.getRaceName());
        dialog.setPointsSchemes(mRace.getPointsSchemes());
        if (dialog.exec() != QDialog::Accepted)
            return;
        scheme = dialog.selectedSchemeId;
    }
    QInputDialog input(this);
    // Takes the question mark button off the title bar, since the dialog has no context help.
    input.setWindowFlags(input.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    input.setObjectName(QStringLiteral("classifiedCountDialog"));
    input.setInputMode(QInputDialog::IntInput);
    input.setWindowTitle(tr("Очки за гонку"));
    input.setLabelText(tr("Кол-во участников"));
    // If the two counts are 12 for false and 9 for true, the dialog accepts 0 to 12 and opens at
    // 9.
    input.setIntRange(0, mRace.getClassifiedCount(false));
    input.setIntStep(1);
    // The range has to be set first, because a spin box clamps its value to the current range;
    // with the default of 0 to 99, a count of 120 would turn into 99.
    input.setIntValue(mRace.getClassifiedCount(true));
    if (input.exec() != QDialog::Accepted)
        return;
    QJsonObject result;
    // Failure is reported through result, not by a return value. A missing error key reads as
    // false, so an untouched object counts as success.
    mRace.assignRacePoints(scheme, input.intValue(), result, mRaceResultsModel.getCompetitorsIds());
    if (result.value(QStringLiteral("error")).toBool()) {
        QMessageBox::warning(this, tr("Ошибка"), result.value(QStringLiteral("errorMsg")).toString(), QMessageBox::Ok);
        return;
    }
    updateRaceResults();
}

void RaceManagerForm::on_pbAssignPointsToRace_clicked()
{
    on_actionAssignRacePoints_triggered();
}

void RaceManagerForm::on_actionResetRacePoints_triggered()
{
    QJsonObject result;
    // Resetting is the same call with scheme -1 and the upper count, so neither dialog is needed.
    mRace.assignRacePoints(-1, mRace.getClassifiedCount(false), result, mRaceResultsModel.getCompetitorsIds());
    if (result.value(QStringLiteral("error")).toBool()) {
        QMessageBox::warning(this, tr("Ошибка"), result.value(QStringLiteral("errorMsg")).toString(), QMessageBox::Ok);
        return;
    }
    updateRaceResults();
}

void RaceManagerForm::on_actionSetDisqual_triggered()
{
    setSelectedDisqualified(ui->tvRaceResults->selectionModel()->selectedIndexes(), true);
}

void RaceManagerForm::on_actionCancelDisqual_triggered()
{
    setSelectedDisqualified(ui->tvRaceResults->selectionModel()->selectedIndexes(), false);
}

// --- the race's own settings ---

void RaceManagerForm::on_leRaceName_editingFinished()
{
    // sender() is null when the slot is called directly instead of by a signal, so such a call
    // neither stores nor announces the name.
    if (!sender())
        return;
    mRace.setRaceName(ui->leRaceName->text(), true);
    // The name is stored even without a race id; only the event needs one. It carries just the id
    // and the changed field, and the id goes out as a double, exact up to 2 to the power of 53.
    if (mRace.mRaceId != -1)
        send(QStringLiteral("update_race_params"),
             {{"raceId", double(mRace.mRaceId)}, {"raceName", mRace.getRaceName()}});
}

void RaceManagerForm::on_leRaceComment_editingFinished()
{
    if (!sender())
        return;
    mRace.setRaceComment(ui->leRaceComment->text(), true);
    if (mRace.mRaceId != -1)
        send(QStringLiteral("update_race_params"),
             {{"raceId", double(mRace.mRaceId)}, {"raceComment", mRace.getRaceComment()}});
}

void RaceManagerForm::on_dtRaceDate_editingFinished()
{
    // Unlike the name and comment, a new date sends no event from here; it only goes to the race.
    if (sender())
        mRace.setRaceDate(ui->dtRaceDate->date(), true);
}

void RaceManagerForm::on_dtRegLimitDate_editingFinished()
{
    mRace.setOnlineRegDateTimeLimit(ui->dtRegLimitDate->dateTime());
}

void RaceManagerForm::on_cbOnlineRegistration_clicked()
{
    // The setter takes both flags together, so each of the two checkboxes has to pass the state of
    // the other one as well, or it would be overwritten.
    mRace.setOnlineRegistration(ui->cbOnlineRegistration->isChecked(), ui->cbTeamRegister->isChecked());
}

void RaceManagerForm::on_cbTeamRegister_clicked()
{
    mRace.setOnlineRegistration(ui->cbOnlineRegistration->isChecked(), ui->cbTeamRegister->isChecked());
}

void RaceManagerForm::on_cbOnlineRegistration_stateChanged(int state)
{
    // stateChanged also fires when code sets the box, unlike clicked, so these two fields follow
    // the checkbox even when the form is filled by the program.
    ui->dtRegLimitDate->setEnabled(state != 0);
    ui->cbTeamRegister->setEnabled(state != 0);
}

void RaceManagerForm::on_cbHiddenRace_clicked(bool checked)
{
    mRace.setHiddenRace(checked);
}

void RaceManagerForm::on_cbHidePilotsOnWeb_clicked(bool checked)
{
    mRace.setPilotsListHidden(checked);
}

void RaceManagerForm::on_cbRacePointsSchemes_activated(int index)
{
    // activated fires only on a choice by the user, so filling the box does not write back to the
    // race. The scheme id is kept in the item's data and is not the same as its index.
    mRace.setPointsSchemeId(ui->cbRacePointsSchemes->itemData(index, Qt::UserRole).toInt());
}

void RaceManagerForm::on_cbByGroups_clicked(bool checked)
{
    // Goes to the results model and not to the race, so nothing is saved here.
    mRaceResultsModel.setByGroups(checked);
}

void RaceManagerForm::on_cbQualByAttemptsSum_stateChanged(int state)
{
    mRaceResultsModel.setQualByAttemptsSum(state != 0);
}

// --- run comments ---

void RaceManagerForm::on_actionAddComment_triggered()
{
    // The view holds the comments model of the run on display; without one the cast gives null and
    // no comment is added.
    auto *comments = qobject_cast<RunCommentsModel *>(ui->tvRunComments->model());
    if (!comments)
        return;
    // The current index tells the model where the user is. An invalid index in return means no row
    // was added, so there is nothing to edit.
    const QModelIndex added = comments->addComment(ui->tvRunComments->currentIndex());
    if (!added.isValid())
        return;
    // The new row is made current before its editor opens, so focus and selection are on the
    // comment being typed.
    ui->tvRunComments->setCurrentIndex(added);
    ui->tvRunComments->edit(added);
}

void RaceManagerForm::on_actionDeleteComment_triggered()
{
    // The action's data already holds the whole payload as a map and is sent unchanged. The list
    // is not touched here, and missing data would go out as an empty object.
    send(QStringLiteral("update_comment"), QJsonObject::fromVariantMap(ui->actionDeleteComment->data().toMap()));
}
