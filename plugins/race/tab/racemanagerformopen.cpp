// The race tab's opening of a race and its web link, the merge of online registrations with
// the competitor announcements it needs, and the editing keys, context menus and buttons of its
// lists.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "filedialogs.h"
#include "loadracedialog.h"
#include "pitmanagerform.h"
#include "racerunitemwidget.h"
#include "racerunresultsmodel.h"
#include "runcommentsmodel.h"
#include "vexoplugininterface.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Host of the online service's race pages; the track's prefix goes in front of it.
const char *const kRaceWebDomain = "lapvane.example";

// The prefix comes from the remote service and ends up in a live link: only one DNS label.
QString safeUrlPrefix(const QJsonValue &value)
{
    // Static, so the pattern is compiled once. "north-1" is returned as it is; "a.b", an empty
    // text or a value that is no string gives an empty prefix, which updateRaceLink has to cope
    // with.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9-]{1,63}$"));
    const QString prefix = value.toString();
    return label.match(prefix).hasMatch() ? prefix : QString();
}

} // namespace

// A run of this tab that is still open must be closed before another race replaces it, or its
// close never reaches its race.
bool RaceManagerForm::warnIfRunActive()
{
    for (RaceRunItemWidget *w : runItemWidgets()) {
        // One open run is enough to stop the caller, so the message appears once however many are
        // open. True means "do not go on".
        if (w->isActive()) {
            QMessageBox::warning(this, tr("Предупреждение"),
                                 tr("Заезд не закрыт.\nЗакройте все заезды перед завершением"), QMessageBox::Ok);
            return true;
        }
    }
    return false;
}

// Does nothing unless flag is set and every run is closed. The old race is cleaned up, the race
// object is reset and shown in the fields, and openRace(true) then stores it as a new one.
void RaceManagerForm::newRace(bool flag)
{
    if (!flag || warnIfRunActive())
        return;
    // Has to run before resetRace, while mRace still holds the id of the race being left.
    cleanupRace(mRace.mRaceId);
    cleanupRace(-1);
    mRace.resetRace();
    ui->leRaceName->setText(mRace.getRaceName());
    ui->dtRaceDate->setDateTime(mRace.getRaceDate());
    ui->dtRegLimitDate->setDateTime(mRace.getOnlineRegDateTimeLimit());
    // The name and date are read back from the widgets, so the race holds what the fields show
    // when openRace saves it. Only the date part of the date-time field is passed on.
    mRace.setRaceName(ui->leRaceName->text(), false);
    mRace.setRaceDate(ui->dtRaceDate->date(), false);
    openRace(true);
    update();
    // Sent after openRace has saved the new race, so the message carries the id the race has from
    // then on.
    send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", double(mRace.mRaceId)}});
    sendRemoteControlAnswer(QString());
}

// Both ways end with the complete race being announced as "reset_race". Returns false if no race
// was chosen or a run is still open, and nothing is announced in those cases.
bool RaceManagerForm::openRace(bool newRace)
{
    if (newRace) {
        mRace.saveRace(true, true);
        // The new row is stored under the race's own name: the field shows that one.
        ui->leRaceName->setText(mRace.getRaceName());
        // The counts are worked out before the groups list is filled, as the list shows the
        // figures it is handed.
        mRace.recalcGroupsRacersCount();
        mGroupsListModel->setGroups(mRace.getGroups());
        ui->cbRacePointsSchemes->setCurrentIndex(0);
        ui->cbHiddenRace->setChecked(false);
        ui->cbHidePilotsOnWeb->setChecked(false);
        updateRaceLink();
    } else {
        // Stays -1 when the dialog is cancelled as well as when it is accepted without a
        // selection; both are treated alike below.
        qint64 id = -1;
        {
            LoadRaceDialog dialog(this);
            // Races removed inside the dialog are reported at once, so the message goes out even
            // if the dialog is cancelled afterwards.
            connect(&dialog, &LoadRaceDialog::raceRemoved, this,
                    [this](const QString &guid) { send(QStringLiteral("remove_race"), {{"raceGuid", guid}}); });
            if (dialog.exec() == QDialog::Accepted)
                id = dialog.selectedRaceId();
        }
        // OK without a chosen row is a cancelled choice: emptying the open race and loading none
        // would leave a race without a row, whose every later edit is lost. Closing the race
        // takes this tab away, the dialog (its child) gone first.
        if (id < 0) {
            on_pbCloseRace_clicked();
            return false;
        }
        // Checked before the first destructive step, so that a refusal leaves the present race
        // untouched.
        if (warnIfRunActive())
            return false;
        // The order matters: cleanup needs the old race's id, the reset empties the object, and
        // only then is the chosen race loaded into it.
        cleanupRace(mRace.mRaceId);
        mRace.resetRace();
        // Uses the chosen id directly, because mRace does not hold it until loadRace has run.
        send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", double(id)}});
        mRace.loadRace(id);
        ui->cbHiddenRace->setChecked(mRace.getHiddenRace());
        ui->dtRegLimitDate->setDateTime(mRace.getOnlineRegDateTimeLimit());
        ui->cbOnlineRegistration->setChecked(mRace.getOnlineRegEnabled());
        ui->cbTeamRegister->setChecked(mRace.getRaceTeamReg());
        fillFromRace();
        updateRaceResults();
        mRace.recalcGroupsRacersCount();
        mGroupsListModel->setGroups(mRace.getGroups());
        // The timer's slot is called by hand, so its work is done now and not only at the next
        // timeout.
        on_refreshRemoteRaceTimer_timeout();
    }
    // Built after both branches, so it describes the race just stored or just loaded.
    QJsonObject record = mRace.buildRaceData();
    record.insert(QStringLiteral("race_command"), QStringLiteral("reset_race"));
    send(QStringLiteral("update_race_internal"), record);
    // Only a loaded race brings a results order chosen earlier; a new one keeps the model's
    // current order.
    if (!newRace)
        mRaceResultsModel.sortByColumnKey(mRace.getResultsSortDataId(), mRace.getResultsSortOrder());
    return true;
}

void RaceManagerForm::updateRaceLink()
{
    // The prefix "north" gives "north." followed by the domain. A refused prefix is empty and
    // leaves a host with a leading dot, which is the case handled below.
    const QString host = safeUrlPrefix(mTrackData.value(QStringLiteral("urlPrefix"))) + QLatin1Char('.')
        + QLatin1String(kRaceWebDomain);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::TolerantMode);
    url.setPath(QStringLiteral("/races/"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("raceId"), mRace.getRaceGuid());
    url.setQuery(query);
    // QUrl refuses a host that starts with a dot; the address is written out by hand then.
    const QString target = url.host().isEmpty()
        ? QStringLiteral("https://") + host + QStringLiteral("/races/?") + query.toString(QUrl::FullyEncoded)
        : url.toString(QUrl::FullyEncoded);
    // The address sits inside a quoted HTML attribute, so quotes and ampersands have to be escaped
    // in addition to the URL encoding.
    ui->lRaceLink->setText(QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") + tr("Ссылка")
                           + QStringLiteral("</a>"));
}

// --- registrations and competitor announcements ---

void RaceManagerForm::remoteRaceLoaded(const QJsonObject &payload)
{
    // The race does the merge and reports the outcome: "rmList" holds what was dropped, "racers"
    // what the racers list has to show. The models are then updated from that result, not from the
    // payload.
    const QJsonObject merged = mRace.updateRemoteRace(payload);
    const QJsonArray removed = merged.value(QStringLiteral("rmList")).toArray();
    // The removal is announced only if something was removed, so an ordinary refresh sends no
    // empty command.
    if (!removed.isEmpty())
        send(QStringLiteral("update_race"), {{"command", "removeRacers"},
                                             {"raceGuid", mRace.getRaceGuid()},
                                             {"removePilotsList", removed}});
    const QJsonArray racers = merged.value(QStringLiteral("racers")).toArray();
    // Both lists must be up to date before the loop below, because changePilotTeam changes the
    // racers list and the team counts.
    mRacersListModel->updateRacers(racers);
    mTeamsListModel->setTeams(mRace.getTeams());
    updateRaceResults();
    mRace.recalcGroupsRacersCount();
    mGroupsListModel->setGroups(mRace.getGroups());
    // Team membership is re-applied racer by racer and saved once at the end.
    mRace.mSaveLocked = true;
    // Most racers stay in their team, and that is harmless for the counts. For a team of 4,
    // changePilotTeam first lowers the count to 3 and then writes the race's own figure, 4, back.
    for (const QJsonValue &v : racers) {
        const QJsonObject racer = v.toObject();
        changePilotTeam(racer.value(QStringLiteral("competitorId")).toInt(-1),
                        racer.value(QStringLiteral("teamId")).toInt(-1));
    }
    // The lock has to be lifted again, or it would stay on for later edits; the single save
    // follows it.
    mRace.mSaveLocked = false;
    mRace.saveRace(false, false);
}

// Moves a racer between teams in the race, the announcement, the racers list and both team counts.
// A targetTeamId of -1 takes the racer out of any team.
void RaceManagerForm::changePilotTeam(int pilotId, int targetTeamId)
{
    // Read before setRacerTeamId overwrites it; both the old team's count and the message need it.
    const int srcTeamId = mRace.getRacerTeamId(pilotId);
    mTeamsListModel->decrementRacersCount(srcTeamId);
    mRace.setRacerTeamId(pilotId, targetTeamId);
    if (mPlugin)
        send(QStringLiteral("change_pilot_team"), {{"raceId", double(mRace.mRaceId)},
                                                   {"pilotId", pilotId},
                                                   {"srcTeamId", srcTeamId},
                                                   {"targetTeamId", targetTeamId}});
    // The name is passed along with the id. Without a team it is empty, so no stale team name
    // stays in the row.
    mRacersListModel->setRacerTeam(pilotId, targetTeamId,
                                   targetTeamId == -1 ? QString() : mRace.getTeamName(targetTeamId));
    // "No team" has no row in the teams list to count for.
    if (targetTeamId != -1)
        mTeamsListModel->setRacersCount(targetTeamId, mRace.getTeamPilotsCount(targetTeamId));
}

// Announces a racer's complete state as the race stores it, so callers must finish their changes
// first. Stored and sent keys differ: "regnum" goes out as "regNum", "nrsknum" as "nrskNum" and
// "group" as "groupId".
void RaceManagerForm::sendRacerUpdate(int competitorId)
{
    const QJsonObject racer = mRace.getRacer(competitorId);
    const int teamId = mRace.getRacerTeamId(competitorId);
    // A racer whose record has no text here is sent as "NONE", so the receiver can tell it from a
    // registered one.
    const QJsonValue regUuid = racer.value(QStringLiteral("regUuid"));
    send(QStringLiteral("rename_race_competitor"),
         {{"command", "renameRacer"},
          {"raceGuid", mRace.getRaceGuid()},
          {"raceId", double(mRace.mRaceId)},
          {"competitorId", competitorId},
          {"regNum", racer.value(QStringLiteral("regnum")).toString()},
          {"nrskNum", racer.value(QStringLiteral("nrsknum")).toString()},
          {"regUuid", regUuid.isString() ? regUuid.toString() : QStringLiteral("NONE")},
          {"name", racer.value(QStringLiteral("name")).toString()},
          {"num", racer.value(QStringLiteral("num")).toVariant().toString()},
          {"transponderId", racer.value(QStringLiteral("transponderId")).toInt(-1)},
          {"groupId", racer.value(QStringLiteral("group")).toInt(-1)},
          {"addGroup", racer.value(QStringLiteral("addGroup")).toArray()},
          {"addWeight", racer.value(QStringLiteral("addWeight")).toDouble(0)},
          {"teamId", teamId},
          {"teamGuid", mRace.getTeam(teamId).value(QStringLiteral("teamGuid")).toString()},
          {"teamName", teamId == -1 ? QString() : mRace.getTeamName(teamId)}});
}

// Sends the team's whole record with the command added. It uses the same event as racer updates,
// so "command" is what tells them apart. The insertions affect only this local copy, not the race.
void RaceManagerForm::sendTeamCommand(int teamId, const QString &command)
{
    QJsonObject team = mRace.getTeam(teamId);
    team.insert(QStringLiteral("command"), command);
    team.insert(QStringLiteral("raceGuid"), mRace.getRaceGuid());
    send(QStringLiteral("rename_race_competitor"), team);
}

// Changes the race before the views, because the results and the group counts are worked out from
// the race.
void RaceManagerForm::setRacerGroup(int competitorId, int groupId)
{
    mRace.setRacerGroup(competitorId, groupId);
    mRacersListModel->setRacerGroup(competitorId, groupId);
    updateRaceResults();
    mRace.recalcGroupsRacersCount();
    mGroupsListModel->setGroups(mRace.getGroups());
}

// The rows must come from the results view, since each row number is looked up in
// mRaceResultsModel.
void RaceManagerForm::setSelectedDisqualified(const QModelIndexList &rows, bool disqualified)
{
    QJsonArray ids;
    QList<int> seen;
    for (const QModelIndex &index : rows) {
        const int id = mRaceResultsModel.item(index.row()).competitorId;
        // A selection holds one index per cell. Two selected rows of five cells give ten indexes
        // but only two ids.
        if (!seen.contains(id)) {
            seen.append(id);
            ids.append(id);
        }
    }
    if (!ids.isEmpty()) {
        mRace.setDisqualified(ids, disqualified);
        updateRaceResults();
    }
    // Cleared even if nothing was selected or changed, so the next action starts without old rows.
    ui->tvRaceResults->clearSelection();
}

// --- buttons ---

void RaceManagerForm::on_pbSaveRace_clicked()
{
    mRace.saveRace(true, false);
}

void RaceManagerForm::on_pbUploadReglament_clicked()
{
    const QString path = FileDialogs::openFileName(this, tr("Открыть файл"), QString());
    // An empty path means the file choice was cancelled.
    if (!path.isEmpty())
        mRace.uploadReglament(path);
}

void RaceManagerForm::on_sbRacersLimit_editingFinished()
{
    // Reacts to the end of editing, so the half-typed 1 of a limit of 12 is never stored.
    mRace.setPilotsLimit(ui->sbRacersLimit->value());
}

void RaceManagerForm::on_pbResetPoints_clicked()
{
    // The run is taken from the model on display, so the points reset are those the user is
    // looking at. With no such model attached the button does nothing.
    if (auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model()))
        resetPoints(results->raceRunId);
}

// --- list keys ---

bool RaceManagerForm::confirmDelete(const QString &title)
{
    return QMessageBox::question(this, title, tr("Точно удалить?"), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void RaceManagerForm::on_tvGroupsList_ctrlReturnClicked(QModelIndex index)
{
    // An invalid index means no group was inserted, so there is no cell to edit. Otherwise the new
    // row becomes current and is opened for typing at once.
    const QModelIndex added = mGroupsListModel->insertGroup(index);
    if (!added.isValid())
        return;
    ui->tvGroupsList->clearSelection();
    ui->tvGroupsList->setCurrentIndex(added);
    ui->tvGroupsList->edit(added);
}

void RaceManagerForm::on_tvGroupsList_ctrlDelClicked(QModelIndex)
{
    if (!confirmDelete(tr("Подтверждение")))
        return;
    // The whole selection is removed, not the row the key was pressed on; the slot's index is
    // ignored.
    mGroupsListModel->removeGroups(ui->tvGroupsList->selectionModel()->selectedIndexes());
}

void RaceManagerForm::on_tvRacersList_ctrlReturnClicked(QModelIndex index)
{
    // The position is worked out before the racer is added, and the cell's index only afterwards,
    // when the row exists. Column 1 is then opened for editing.
    const int row = mRacersListModel->insertPosition(index);
    addRacer(-1, row, true);
    const QModelIndex name = mRacersListModel->index(row, 1);
    ui->tvRacersList->clearSelection();
    ui->tvRacersList->setCurrentIndex(name);
    ui->tvRacersList->edit(name);
}

void RaceManagerForm::on_tvRacersList_ctrlDelClicked(QModelIndex)
{
    // The check for a selection comes first, so an empty one does not bring up the question.
    if (!ui->tvRacersList->selectionModel()->hasSelection() || !confirmDelete(tr("Удаление")))
        return;
    // The indexes are copied before clearSelection, which would otherwise leave nothing to remove.
    const QModelIndexList selected = ui->tvRacersList->selectionModel()->selectedIndexes();
    ui->tvRacersList->clearSelection();
    mRacersListModel->removeRacers(selected);
    ui->tvRacersList->setCurrentIndex(QModelIndex());
}

void RaceManagerForm::on_tvTeamsList_ctrlReturnClicked(QModelIndex index)
{
    // The race creates the team first, because the list row needs its id. updateTeam then fills
    // the row from the stored record before the cell is opened for editing.
    const int teamId = mRace.addTeam(-1);
    const QModelIndex added = mTeamsListModel->insertTeam(index, teamId);
    mTeamsListModel->updateTeam(teamId, mRace.getTeam(teamId));
    ui->tvTeamsList->clearSelection();
    ui->tvTeamsList->setCurrentIndex(added);
    ui->tvTeamsList->edit(added);
}

void RaceManagerForm::on_tvTeamsList_ctrlDelClicked(QModelIndex)
{
    if (!ui->tvTeamsList->selectionModel()->hasSelection() || !confirmDelete(tr("Удаление")))
        return;
    // The model returns the index that is to be current after the removal, as the old indexes no
    // longer fit the rows.
    const QModelIndex current = mTeamsListModel->removeTeams(ui->tvTeamsList->selectionModel()->selectedIndexes());
    ui->tvTeamsList->setCurrentIndex(current);
}

// --- context menus ---

void RaceManagerForm::on_tvRacersList_customContextMenuRequested(QPoint pos)
{
    // For an item view the requested position is relative to the viewport, not to the widget with
    // its headers, so the viewport does the mapping. The other list menus do the same.
    mMenus.popupRacers(mRace, ui->tvRacersList->viewport()->mapToGlobal(pos));
}

// The list may be sorted differently from the race's racers: each racer is read from its row.
QList<int> RaceManagerForm::selectedRacerIds() const
{
    // Rows are collected first and each is kept once, since several selected cells can share a
    // row.
    QList<int> rows;
    for (const QModelIndex &index : ui->tvRacersList->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    QList<int> ids;
    for (int row : rows) {
        // A row without an item is passed over, so the result can be shorter than the number of
        // selected rows.
        if (const RacersListItem *item = mRacersListModel->itemAt(row))
            ids.append(item->competitorId);
    }
    return ids;
}

void RaceManagerForm::on_teamsSelectMenu_triggered(QAction *a)
{
    if (!a)
        return;
    const int teamId = a->data().toInt();
    // The ids are gathered once before the loop, so changes made to the rows by changePilotTeam
    // cannot alter which racers are moved.
    for (int competitorId : selectedRacerIds())
        changePilotTeam(competitorId, teamId);
}

void RaceManagerForm::on_tvTeamsList_customContextMenuRequested(QPoint pos)
{
    mMenus.popupTeams(ui->tvTeamsList->viewport()->mapToGlobal(pos));
}

void RaceManagerForm::on_tvPreset_customContextMenuRequested(QPoint pos)
{
    auto *pm = qobject_cast<PresetModel *>(ui->tvPreset->model());
    // Without a seating model there is no run for the menu to act on.
    if (!pm)
        return;
    mMenus.popupSeats(pm->raceRunId, ui->tvPreset->viewport()->mapToGlobal(pos));
}

// Prepares the delete action's payload before the menu opens, because the action carries it as its
// data. It holds the comment under the cursor, if there is one, and separately the ids of the
// selection.
void RaceManagerForm::on_tvRunComments_customContextMenuRequested(QPoint pos)
{
    auto *comments = qobject_cast<RunCommentsModel *>(ui->tvRunComments->model());
    if (!comments)
        return;
    const QModelIndex index = ui->tvRunComments->indexAt(pos);
    const QVariant value = comments->data(index);
    QJsonObject payload{{"runId", double(comments->runId)}, {"raceRunId", comments->raceRunId}};
    // A click beside the rows, or on a cell without a value, leaves "commentId" out; the same
    // condition is passed to the menu below.
    if (index.isValid() && !value.isNull())
        payload.insert(QStringLiteral("commentId"), comments->commentId(index.row()));
    QJsonArray ids;
    for (const QModelIndex &selected : ui->tvRunComments->selectionModel()->selectedIndexes())
        ids.append(comments->commentId(selected.row()));
    payload.insert(QStringLiteral("commentsIdsList"), ids);
    payload.insert(QStringLiteral("command"), QStringLiteral("DELETE"));
    ui->actionDeleteComment->setData(payload.toVariantMap());
    mMenus.popupComments(ui->actionDeleteComment, index.isValid() && !value.isNull(), index.isValid(),
                         ui->tvRunComments->viewport()->mapToGlobal(pos));
}
