// Seating changes of the race tab made by drops (onto the seating view or onto a run's item)
// and by the starting-grid builder.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "startinggridform.h"

#include <QMenu>
#include <QMessageBox>

namespace {

// Returns -1 for a missing or non-numeric value; this file uses -1 for "no such id" throughout.
int intOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toInt(-1);
}

} // namespace

// Collects everything the grid form needs from the race, runs it modally and writes the seats back
// only when it is accepted. Cancelling leaves the race and its views as they were.
void RaceManagerForm::prepareStartGrid(QJsonObject startData)
{
    const int raceRunId = intOf(startData, "raceRunId");
    StartingGridForm form;
    // The form has no access to the plug-in, so its messages are passed on through this tab's send
    // while it is open.
    connect(&form, &StartingGridForm::pluginSignal, this,
            [this](const QString &event, const QJsonObject &payload) { send(event, payload); });

    for (int i = 0; i < mRace.getRunsCount(); ++i) {
        const QJsonObject run = mRace.getRunAt(i);
        const int id = intOf(run, "raceRunId");
        // The run being built cannot be a source for its own grid, and a run without an id has no
        // results to look up.
        if (id == -1 || id == raceRunId)
            continue;
        form.addSourceRun(id, run.value(QStringLiteral("runName")).toString(),
                          run.value(QStringLiteral("runType")).toString(), mRace.getRunResults(id),
                          run.value(QStringLiteral("runPriority")).toInt(1),
                          run.value(QStringLiteral("shortRunName")).toString());
    }
    // A team race builds its grid of teams, any other of racers.
    if (mRace.getTeamsCount() > 0) {
        for (int i = 0; i < mRace.getTeamsCount(); ++i)
            form.addRacer(mRace.getTeamAt(i));
    } else {
        for (int i = 0; i < mRace.getRacersCount(); ++i)
            form.addRacer(mRace.getRacerAt(i));
    }
    // Racers are passed in a team race as well, keyed by competitorId. Racers lacking that id
    // would share the key -1, and the last one inserted would replace the others.
    QMap<int, QJsonObject> racers;
    for (int i = 0; i < mRace.getRacersCount(); ++i) {
        const QJsonObject racer = mRace.getRacerAt(i);
        racers.insert(intOf(racer, "competitorId"), racer);
    }
    form.setRacersMap(racers);
    form.setGroups(mRace.getGroups());
    if (raceRunId != -1) {
        // The map gives a null pointer for a run without models; the form then starts from an
        // empty seating.
        RaceRunModels *models = mRunModels.value(raceRunId);
        form.setPreset(models ? models->presetModel->getSeats(true) : QJsonArray(), mKarts);
    }
    form.setRunName(startData.value(QStringLiteral("runName")).toString());
    form.setRaceName(mRace.getRaceName());
    if (form.exec() != QDialog::Accepted)
        return;

    const QJsonObject request{{"content", "preset"}, {"sortByStartPos", true}, {"resetPreset", true},
                              {"preset", form.seats}};
    const QJsonObject answer = mRace.combinePreset(request, raceRunId);
    // Looked up again instead of being kept from before the dialog, because exec runs an event
    // loop in which the map can change.
    RaceRunModels *models = mRunModels.value(raceRunId);
    if (models)
        updatePresetView(models->presetModel);
    // Called after the view refresh, because updateRunPreset takes the seats it announces from the
    // preset model. Competitors who lost their seats are named separately, as the new seating no
    // longer shows them.
    updateRunPreset(int(mRace.mRaceId), raceRunId, answer.value(QStringLiteral("removedCompetitors")).toArray());
}

// A run without seats takes the dropped ones at once. Otherwise nothing changes here: the choice
// is left to the two menu actions.
void RaceManagerForm::presetDroppedToRunWidget(QJsonObject jsonData, int raceRunId, QPoint globalPos)
{
    const QJsonArray seats = mRace.getRun(raceRunId, false).value(QStringLiteral("cars")).toArray();
    if (seats.isEmpty()) {
        // replacePreset returns seat objects, but the announcement takes bare competitor ids, so
        // they are reduced to those.
        const QJsonArray previous = mRace.replacePreset(jsonData, raceRunId);
        QJsonArray removed;
        for (const QJsonValue &seat : previous)
            removed.append(seat.toObject().value(QStringLiteral("competitorId")));
        if (RaceRunModels *models = mRunModels.value(raceRunId))
            updatePresetView(models->presetModel);
        updateRunPreset(int(mRace.mRaceId), raceRunId, removed);
        return;
    }
    // A run that has seats asks whether to replace them or combine with them.
    const QJsonObject data{{"raceRunId", raceRunId}, {"droppedPreset", jsonData}};
    // Both actions carry the run and the dropped seats, because whichever is picked runs outside
    // this function and has no other access to them.
    ui->actionReplacePreset->setData(data);
    ui->actionCombinePreset->setData(data);
    // The menu lives only for this call. The actions belong to the form's ui and outlive it, since
    // addAction does not take ownership.
    QMenu menu;
    menu.setObjectName(QStringLiteral("replaceOrCombineMenu"));
    menu.addAction(ui->actionReplacePreset);
    menu.addAction(ui->actionCombinePreset);
    menu.exec(globalPos);
}

// Applies a drop according to its content: cars, seats moved within the view, or racers. Every
// path except a refused replacement ends in the same refresh and announcement, even if the drop
// changed nothing.
void RaceManagerForm::presetMimeDataDropped(QJsonObject json, int, PresetModel *pm)
{
    if (!pm)
        return;
    // The row under the drop, as the view stored it; the model's own row is not used.
    const QModelIndex at = ui->tvPreset->indexAt(ui->tvPreset->viewport()->mapFromGlobal(ui->tvPreset->dropGlobalPos));
    // -1 means the drop hit no row, for instance below the last seat.
    int row = at.isValid() ? at.row() : -1;
    // -2 stands for "nothing was moved"; -1 would not do, because row itself can be -1 after a
    // move.
    int movedTo = -2;
    const QString content = json.value(QStringLiteral("content")).toString();
    if (content == QLatin1String("cars")) {
        mRace.addCarsToPreset(json, row, pm->raceRunId, true);
    } else if (content == QLatin1String("preset")) {
        QJsonObject seats = json;
        // The key state is the one the view recorded, and the "modifier" key is how movePresetItem
        // gets to know of it. The dropped object itself stays unchanged.
        if (ui->tvPreset->pressedModifiers & Qt::AltModifier)
            seats.insert(QStringLiteral("modifier"), QStringLiteral("alt"));
        mRace.movePresetItem(seats, row, pm->raceRunId);
        movedTo = row;
    } else if (content == QLatin1String("racers")) {
        const QJsonArray racers = json.value(QStringLiteral("racers")).toArray();
        // One racer with a transponder or a team is enough. With three racers of whom one has
        // transponderId 12, assigned is true and the seating question below is skipped.
        bool assigned = false;
        for (const QJsonValue &value : racers) {
            const QJsonObject racer = value.toObject();
            assigned = assigned || intOf(racer, "transponderId") != -1 || intOf(racer, "teamId") != -1;
        }
        if (racers.size() > 1) {
            bool seat = true;
            QJsonObject request = json;
            // Only racers without any transponder or team need the question of how to seat them.
            // Cancelling it clears seat, so nobody is seated; variant 1 adds the random order to
            // the request.
            if (!assigned) {
                seat = mSeatsVariantDialog.exec() == QDialog::Accepted;
                if (mSeatsVariantDialog.variant == 1)
                    request.insert(QStringLiteral("seatsVariant"), QStringLiteral("random"));
            }
            if (seat)
                mRace.seatRacers(request, row, pm->raceRunId);
        } else {
            // A single racer can land on a taken seat, so the target decides. A free seat (both
            // ids -1) keeps its row and asks nothing, a racer's seat asks before replacing, and a
            // team's seat takes the pilot without a question.
            const QJsonObject target = mRace.getPresetItem(pm->raceRunId, row);
            // A stored seat names its team only by its competitor id.
            const int competitorId = intOf(target, "competitorId");
            // Example: the seat has competitorId 5 and no teamId. If the race has a team 5, teamId
            // becomes 5 and the seat counts as a team's; if not, it is a racer's seat and the
            // question follows.
            int teamId = intOf(target, "teamId");
            if (teamId == -1 && competitorId >= 0 && !mRace.getTeam(competitorId).isEmpty())
                teamId = competitorId;
            if (teamId == -1 && competitorId >= 0) {
                // Answering no leaves before anything is changed, so neither the refresh nor the
                // announcement is needed.
                if (QMessageBox::question(this, tr("Подтверждение"), tr("Точно заменить пилота?"),
                                          QMessageBox::Yes | QMessageBox::No)
                    != QMessageBox::Yes)
                    return;
            } else if (teamId != -1) {
                // For a team seat the drop's row is withheld and seatRacers gets -1 instead.
                row = -1;
            }
            mRace.seatRacers(json, row, pm->raceRunId);
        }
    }
    // The race has been changed but the view has not. updateRunPreset below sends the model's
    // seats, so this refresh must come before it.
    updatePresetView(pm);
    // Set after the refresh, which reloads the view's rows.
    if (movedTo != -2)
        ui->tvPreset->setCurrentIndex(pm->index(movedTo, 0));
    updateRunPreset(int(mRace.mRaceId), pm->raceRunId, QJsonArray());
}
