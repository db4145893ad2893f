// The race tab's seating actions: seats freed, deleted and emptied from the seating view's menu,
// a seating dropped on another run replacing or combined into it, and the selected racers
// distributed over the runs of one kind.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "distributetorunsdialog.h"
#include "racerunresultsmodel.h"

#include <QMessageBox>

#include <random>

namespace {

// The selection holds one index per cell, so each row is taken once: cells (2,0), (2,1) and (5,0)
// give {2, 5}. Rows come in selection order, not sorted. A view without a model has no selection
// model and gives an empty list.
QList<int> selectedRows(QAbstractItemView *view)
{
    QList<int> rows;
    if (!view->selectionModel())
        return rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    return rows;
}

} // namespace

// Null when the view has no model or one of another type, so each slot tests the result before
// reading raceRunId from it.
PresetModel *RaceManagerForm::shownPreset() const
{
    return qobject_cast<PresetModel *>(ui->tvPreset->model());
}

// The empty array stands where the replace action passes the competitors it removed: here nobody
// is reported as removed. The run id is read from pm, which must not be null.
void RaceManagerForm::republishPreset(PresetModel *pm)
{
    updatePresetView(pm);
    updateRunPreset(int(mRace.mRaceId), pm->raceRunId, QJsonArray());
}

void RaceManagerForm::on_actionResetSeatItem_triggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    PresetModel *pm = shownPreset();
    // sender() is null when the slot is called directly instead of through a signal, and then
    // there is no run id to read.
    if (!action || !pm)
        return;
    // The run id was put on the action by RaceMenus::popupSeats when the menu opened; the rows are
    // those selected now.
    mRace.clearPresetItems(selectedRows(ui->tvPreset), action->data().toInt());
    updateRaceResults();
    republishPreset(pm);
}

void RaceManagerForm::on_actionResetSeats_triggered()
{
    PresetModel *pm = shownPreset();
    if (!pm)
        return;
    mRace.resetSeats(pm->raceRunId, true);
    updateRaceResults();
    republishPreset(pm);
}

void RaceManagerForm::on_actionDeletePreset_triggered()
{
    // The question comes first, so the model and the selected rows are read as they stand once it
    // has been answered.
    if (!confirmDelete(tr("Подтверждение")))
        return;
    PresetModel *pm = shownPreset();
    if (!pm)
        return;
    mRace.removePresetItems(selectedRows(ui->tvPreset), pm->raceRunId);
    updateRaceResults();
    republishPreset(pm);
}

void RaceManagerForm::on_actionRemoveEmptySeats_triggered()
{
    PresetModel *pm = shownPreset();
    if (!pm)
        return;
    mRace.removeEmptySeats(pm->raceRunId);
    updatePresetView(pm);
}

// A kart driven without a racer on its seat is a competitor of the run's results: it is found
// by its kart.
QJsonArray RaceManagerForm::removedCompetitors(int raceRunId, const QJsonArray &seats) const
{
    // One entry per seat, in seat order. Seats {competitorId 7}, {carId 12} and {carId 4}, with a
    // result row for kart 12 under competitor 31 and none for kart 4, give [7, 31, null].
    QJsonArray removed;
    // Null for a run without an entry in mRunModels; the search by kart is then skipped and the
    // seats keep the ids they came with.
    RaceRunModels *models = mRunModels.value(raceRunId);
    for (const QJsonValue &v : seats) {
        QJsonObject seat = v.toObject();
        if (seat.value(QStringLiteral("competitorId")).toInt(-1) < 0 && models) {
            // The default is -2 and not the usual -1, so a seat without a carId does not match a
            // result row whose carId is -1.
            const int carId = seat.value(QStringLiteral("carId")).toInt(-2);
            for (const RunResultItem &row : models->resultsModel->currentRows()) {
                if (row.carId == carId) {
                    // seat is a copy made by toObject(), so the caller's array stays as it was.
                    seat.insert(QStringLiteral("competitorId"), row.competitorId);
                    break;
                }
            }
        }
        const QJsonValue id = seat.value(QStringLiteral("competitorId"));
        // A seat still without an id is written as null, not left out, which keeps the result as
        // long as the seats.
        removed.append(id.isUndefined() ? QJsonValue() : id);
    }
    return removed;
}

void RaceManagerForm::on_actionReplacePreset_triggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // The action carries a map with the target run (raceRunId) and the seating dropped on it
    // (droppedPreset).
    const QJsonObject data = QJsonObject::fromVariantMap(action->data().toMap());
    const int raceRunId = data.value(QStringLiteral("raceRunId")).toInt(-1);
    // The call returns the seats that were there before; their competitors are worked out below,
    // since the run itself no longer holds them.
    const QJsonArray old = mRace.replacePreset(data.value(QStringLiteral("droppedPreset")).toObject(), raceRunId);
    if (RaceRunModels *models = mRunModels.value(raceRunId))
        updatePresetView(models->presetModel);
    updateRunPreset(int(mRace.mRaceId), raceRunId, removedCompetitors(raceRunId, old));
}

void RaceManagerForm::on_actionCombinePreset_triggered()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QJsonObject data = QJsonObject::fromVariantMap(action->data().toMap());
    const int raceRunId = data.value(QStringLiteral("raceRunId")).toInt(-1);
    const QJsonObject result = mRace.combinePreset(data.value(QStringLiteral("droppedPreset")).toObject(), raceRunId);
    if (RaceRunModels *models = mRunModels.value(raceRunId))
        updatePresetView(models->presetModel);
    // Sent before the warning, because the message box holds this slot until it is closed.
    // Conflicts do not hold back the update: the message only reports them.
    updateRunPreset(int(mRace.mRaceId), raceRunId, QJsonArray());
    const QString msg = result.value(QStringLiteral("msg")).toString();
    if (!msg.isEmpty())
        QMessageBox::warning(this, tr("Предупреждение"), tr("Обнаружены конфликты: \n") + msg, QMessageBox::Ok);
}

// Row of the run's first seat with a kart and nobody on it; -1 when there is none.
int RaceManagerForm::firstFreeKartSeat(int raceRunId) const
{
    const QJsonArray seats = mRace.getRun(raceRunId, false).value(QStringLiteral("cars")).toArray();
    for (int row = 0; row < seats.size(); ++row) {
        const QJsonObject seat = seats.at(row).toObject();
        // A missing id reads as -1, so it counts as absent, while 0 is a real id. With seats
        // {competitorId 5, carId 1}, {} and {carId 3} the result is row 2: the first is taken and
        // the second has no kart.
        if (seat.value(QStringLiteral("competitorId")).toInt(-1) < 0 && seat.value(QStringLiteral("carId")).toInt(-1) >= 0)
            return row;
    }
    return -1;
}

void RaceManagerForm::on_actionDistributeToRuns_triggered()
{
    // The list may be sorted differently from the race's racers: each racer is read by the id
    // of its row.
    QJsonArray racers;
    for (int competitorId : selectedRacerIds())
        racers.append(mRace.getRacer(competitorId));
    if (racers.isEmpty())
        return;
    DistributeToRunsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const bool random = dialog.randomShuffleSeats();
    // A Fisher-Yates shuffle: each racer i swaps with a random j from 0 to i, both ends included.
    // Keeping j = i as a possible outcome is what makes all orders equally likely, so only the
    // swap is skipped for it, not the draw.
    if (random) {
        std::mt19937 generator{std::random_device{}()};
        for (int i = 1; i < racers.size(); ++i) {
            const int j = std::uniform_int_distribution<int>(0, i)(generator);
            if (i != j) {
                const QJsonValue a = racers.at(i);
                racers.replace(i, racers.at(j));
                racers.replace(j, a);
            }
        }
    }
    const int n = racers.size();
    const QJsonArray runs = mRace.getRunsOfType(dialog.runKind());
    // At least one group, so the size test below also stops when there is no run of this kind, and
    // runs.at(i) stays in range for each group.
    const int groups = qMax(1, dialog.groupsCount());
    if (runs.size() < groups) {
        QMessageBox::warning(this, tr("Ошибка"), tr("Недостаточно заездов для этого количества групп!"), QMessageBox::Ok);
        return;
    }
    const QList<int> sizes = RaceSeating::distributionSizes(n, groups);
    // Group i goes to the i-th run of the chosen kind; runs beyond the number of groups are
    // neither emptied nor filled.
    auto runId = [&runs](int i) { return runs.at(i).toObject().value(QStringLiteral("raceRunId")).toInt(-1); };

    // Clearing must come before the count of free seats below, since the seats freed here are to
    // be counted there.
    if (dialog.clearSeats()) {
        for (int i = 0; i < groups; ++i) {
            mRace.resetSeats(runId(i), false);
            if (RaceRunModels *models = mRunModels.value(runId(i)))
                republishPreset(models->presetModel);
        }
        // Saved once after the loop, when the seats of all the groups' runs have been reset.
        mRace.saveRace(true, false);
        updateRaceResults();
        if (PresetModel *pm = shownPreset())
            updatePresetView(pm);
    }
    // A pass of its own, before anyone is seated: with sizes 4 and 3 and free seats 4 and 2, it
    // stops at the second run while the first is still unfilled. Checking inside the seating loop
    // would leave the first run already changed.
    for (int i = 0; i < groups; ++i) {
        if (mRace.getFreeSeats(runId(i)).size() < sizes.at(i)) {
            QMessageBox::warning(this, tr("Ошибка"), tr("Недостаточно свободных мест в заездах!"), QMessageBox::Ok);
            return;
        }
    }
    // Runs on across the groups, so each racer is handed out once. For 7 racers and sizes 4 and 3,
    // the first chunk takes racers 0 to 3 and the second 4 to 6.
    int next = 0;
    for (int i = 0; i < groups; ++i) {
        QJsonArray chunk;
        for (int k = 0; k < sizes.at(i) && next < n; ++k)
            chunk.append(racers.at(next++));
        // A group of size 0 gets no request, so its run is left alone.
        if (chunk.isEmpty())
            continue;
        QJsonObject request{{"racers", chunk}};
        if (random)
            request.insert(QStringLiteral("seatsVariant"), QStringLiteral("random"));
        // A single racer is seated where it is dropped, whoever sits there: it goes to the first
        // free kart seat instead.
        int startRow = 0;
        if (chunk.size() == 1) {
            startRow = firstFreeKartSeat(runId(i));
            if (startRow < 0)
                continue;
        }
        mRace.seatRacers(request, startRow, runId(i));
        if (RaceRunModels *models = mRunModels.value(runId(i)))
            republishPreset(models->presetModel);
    }
    // The run on screen need not be one of those just filled, so it is read again by its own id.
    if (PresetModel *pm = shownPreset())
        pm->setPreset(mRace.getRun(pm->raceRunId, true));
}
