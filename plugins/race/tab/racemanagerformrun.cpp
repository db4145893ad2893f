// The race tab's side of running the race: start and stop of a run, its settings, the order of
// the runs and the seating announcement.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "pitmanagerform.h"
#include "racerunitemwidget.h"
#include "racerunresultsmodel.h"
#include "runcommentsmodel.h"
#include "runsettingsdialog.h"

#include <QListWidget>

namespace {

const char *const kRaceRunId = "raceRunId";
const char *const kCloseRun = "closeRun";

} // namespace

// Serves both buttons of a run card and calls made without a card. A request with "closeRun"
// closes the run and returns early; any other one starts it.
void RaceManagerForm::startStopRun(QJsonObject json)
{
    // sender() is a card only when a card's signal led here. Otherwise the card is found by its
    // run id, and a missing id is searched as -2, not as the -1 that stands for "no id" elsewhere.
    auto *w = qobject_cast<RaceRunItemWidget *>(sender());
    if (!w)
        w = runItemWidget(json.value(QLatin1String(kRaceRunId)).toInt(-2));
    if (!w)
        return;

    // The key's presence decides, not its value.
    if (json.contains(QLatin1String(kCloseRun))) {
        // The other cards stay blocked until the timing service reports the run closed.
        w->setActive(false);
        json.insert(QStringLiteral("raceMode"), true);
        emit closeRun(json);
        sendRemoteControlAnswer(QString());
        return;
    }

    // The start request is json enriched with all that the receiver needs for the run: the seats,
    // the presets of pilots and teams, the race parameters and the texts for printing. It is built
    // completely before the signal goes out.
    const int raceRunId = json.value(QLatin1String(kRaceRunId)).toInt(-1);
    QJsonObject request = json;
    request.insert(QStringLiteral("raceMode"), true);
    request.insert(QStringLiteral("raceId"), double(mRace.mRaceId));
    request.insert(QStringLiteral("raceName"), mRace.getRaceName());
    RaceRunModels *models = mRunModels.value(raceRunId);
    // A run without models is started with an empty list of seats, not refused.
    request.insert(QStringLiteral("preparation"), models ? models->presetModel->getSeats(false) : QJsonArray());
    request.insert(QStringLiteral("pilotsPreset"), mRace.buildPilotsPreset());
    request.insert(QStringLiteral("teamsPreset"), mRace.buildTeamsPreset());
    request.insert(QStringLiteral("raceAdditionalParams"), mRace.getRaceParams());
    request.insert(QStringLiteral("printParams"),
                   QJsonObject{{"_RACENAME", mRace.getRaceName()},
                               {"_RACEDATE", mRace.getRaceDate().toString(QStringLiteral("dd.MM.yyyy"))},
                               {"_RUNNAME", json.value(QStringLiteral("runName"))}});
    emit startRun(request);

    // The started card is current at once, without waiting for the timing service.
    makeCurrentRun(w);
    // Comes before the clearing below, which works on whatever models the two views show and must
    // hit the started run, not the one shown before.
    showRun(w);
    if (auto *results = qobject_cast<RaceRunResultsModel *>(ui->tvRaceRunResults->model())) {
        results->clearResults();
        // The old timing id is dropped along with the rows, so nothing of the previous start stays
        // tied to this view.
        results->runId = -1;
    }
    if (auto *comments = qobject_cast<RunCommentsModel *>(ui->tvRunComments->model())) {
        comments->clear();
        comments->runId = -1;
    }
    // The run gets its new timing id with "run_id_updated".
    mRace.updateRunId(raceRunId, -1, QString());
    sendRemoteControlAnswer(QString());
}

void RaceManagerForm::startLightsClicked(QJsonObject)
{
    send(QStringLiteral("make_start_signals"), QJsonObject());
}

// Reads the card's present settings into a dialog and, if accepted, hands the result to the card,
// the race and the updateRunParams signal. It works only when a card's signal called it;
// cancelling changes nothing.
void RaceManagerForm::runSettingsClicked()
{
    auto *w = qobject_cast<RaceRunItemWidget *>(sender());
    if (!w)
        return;
    const RunItemData &d = w->runData();
    RunSettingsDialog dialog;
    dialog.setObjectName(QStringLiteral("runSettingsDialog"));
    dialog.runName = d.runName;
    dialog.shortRunName = d.shortRunName;
    dialog.runPriority = d.runPriority;
    dialog.waitFirstPassing = d.waitFirstPassing;
    dialog.finishType = d.finishType;
    dialog.finishParam = d.finishParam;
    dialog.closeAfterFinish = d.closeAfterFinish;
    dialog.sortType = d.sortType;
    dialog.extraLaps = d.extraLaps;
    dialog.startLightsVariant = d.startLightsVariant;
    dialog.setRunType(d.runType);
    dialog.pointsByGroups = d.pointsByGroups;
    dialog.pointsScheme = d.pointsScheme;
    dialog.setPointsSchemes(mRace.getPointsSchemes(), d.pointsScheme);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const QJsonObject settings{{"runName", dialog.runName},
                               {"shortRunName", dialog.shortRunName},
                               {"waitFirstPassing", dialog.waitFirstPassing},
                               {"finishType", dialog.finishType},
                               {"finishParam", dialog.finishParam},
                               {"closeAfterFinish", dialog.closeAfterFinish},
                               {"sortType", dialog.sortType},
                               {"raceId", double(mRace.mRaceId)},
                               {"raceRunId", w->raceRunId()},
                               {"extraLaps", dialog.extraLaps},
                               {"runType", dialog.runType},
                               {"runPriority", dialog.runPriority},
                               {"pointsScheme", dialog.pointsScheme},
                               {"startLightsVariant", dialog.startLightsVariant},
                               {"pointsByGroups", dialog.pointsByGroups}};
    // The set must be complete: applyRunSettings writes a default for each missing key. The race
    // and the card are changed before the signal and the results refresh.
    applyRunSettings(w, settings, true);
    emit updateRunParams(settings);
    updateRaceResults();
    sendRemoteControlAnswer(QString());
}

// Stores the settings in the race and copies them to the card. A key left out is not skipped:
// without "runPriority" the card gets 1, without "pointsScheme" -1.
void RaceManagerForm::applyRunSettings(RaceRunItemWidget *w, const QJsonObject &settings, bool save)
{
    mRace.updateRun(w->raceRunId(), settings, save);
    // pointsScheme() and pointsByGroups() return references, so these assignments write into the
    // card's own data.
    w->pointsScheme() = settings.value(QStringLiteral("pointsScheme")).toInt(-1);
    w->pointsByGroups() = settings.value(QStringLiteral("pointsByGroups")).toBool();
    w->setRunPriority(settings.value(QStringLiteral("runPriority")).toInt(1));
    w->setRunType(settings.value(QStringLiteral("runType")).toString());
    w->setRunName(settings.value(QStringLiteral("runName")).toString());
    w->setShortRunName(settings.value(QStringLiteral("shortRunName")).toString());
    w->setWaitFirstPassing(settings.value(QStringLiteral("waitFirstPassing")).toBool());
    w->setFinishType(settings.value(QStringLiteral("finishType")).toInt(0));
    w->setFinishParam(settings.value(QStringLiteral("finishParam")).toInt(0));
    w->setCloseAfterFinish(settings.value(QStringLiteral("closeAfterFinish")).toBool());
    w->setSortType(settings.value(QStringLiteral("sortType")).toInt(0));
    w->setExtraLaps(settings.value(QStringLiteral("extraLaps")).toInt(0));
    w->setStartLightsVariant(settings.value(QStringLiteral("startLightsVariant")).toInt(0));
    w->update();
}

// The timing service changed a run's settings while it ran: the race keeps them, nobody else
// needs telling.
void RaceManagerForm::runParamsUpdated(RaceRunItemWidget *w)
{
    if (!w)
        return;
    const RunItemData &d = w->runData();
    // Goes straight to the race and not through applyRunSettings, which would reset what is not
    // listed here, such as the priority or the points scheme, on the card. The card already holds
    // the new values.
    mRace.updateRun(w->raceRunId(),
                    {{"runName", d.runName},
                     {"waitFirstPassing", d.waitFirstPassing},
                     {"finishType", d.finishType},
                     {"finishParam", d.finishParam},
                     {"closeAfterFinish", d.closeAfterFinish},
                     {"sortType", d.sortType},
                     {"extraLaps", d.extraLaps}},
                    true);
    sendRemoteControlAnswer(QString());
}

// The list numbers the destination before the move, so a card moved down lands one row higher.
void RaceManagerForm::runRowsMoved(QModelIndex, int sourceStart, int sourceEnd, QModelIndex, int destinationRow)
{
    const int count = sourceEnd - sourceStart + 1;
    // An empty range or a negative destination moves nothing.
    if (count <= 0 || destinationRow < 0)
        return;
    for (int i = 0; i < count; ++i) {
        // Moving down, each step shifts the next row into sourceStart. Rows 0 and 1 of A B C D E
        // dropped at 4 call moveRun(0, 3) twice: B C D A E, then C D A B E. Moving up, both
        // numbers advance: rows 3 and 4 to 1 give A D B C E, then A D E B C.
        if (destinationRow > sourceStart)
            mRace.moveRun(sourceStart, destinationRow - 1, true);
        else
            mRace.moveRun(sourceStart + i, destinationRow + i, true);
    }
}

void RaceManagerForm::sortPreset(QString dataId, PresetModel *pm, Qt::SortOrder order)
{
    if (!pm)
        return;
    // The race sorts the seats it stores and the view is rebuilt from it, so the model never has
    // an order of its own.
    mRace.sortPreset(dataId, pm->raceRunId, order);
    updatePresetView(pm);
}

// Announces a run's seating to the other plug-ins. The seats come from the preset model, so
// callers refresh it with updatePresetView first; a run without models is announced with no seats.
void RaceManagerForm::updateRunPreset(int raceId, int raceRunId, const QJsonArray &removedList)
{
    RaceRunModels *models = mRunModels.value(raceRunId);
    const QJsonArray seats = models ? models->presetModel->getSeats(false) : QJsonArray();
    // Done before the pit manager gets its list below, which comes from the same racers model.
    if (models)
        markSeatedRacers(models->presetModel);
    send(QStringLiteral("replace_run_preset"), {{"preset", seats},
                                                {"pilotsPreset", mRace.buildPilotsPreset()},
                                                {"teamsPreset", mRace.buildTeamsPreset()},
                                                {"raceRunId", raceRunId},
                                                {"raceId", raceId},
                                                {"removedList", removedList}});
    if (mPitManagerForm)
        mPitManagerForm->setPilotsList(mRacersListModel->getPilotsList());
    sendRemoteControlAnswer(QString());
}

void RaceManagerForm::resetPoints(int raceRunId)
{
    QJsonObject result;
    // assignPoints fills result, so the run id is added afterwards. That id is the timing id
    // belonging to raceRunId, not raceRunId itself.
    mRace.assignPoints(raceRunId, -1, result);
    result.insert(QStringLiteral("runId"), int(mRace.getRunId(raceRunId)));
    send(QStringLiteral("assign_points"), result);
}
