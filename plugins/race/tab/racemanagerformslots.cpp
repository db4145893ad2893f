// The additional race parameters button (timing parameters, points schemes and the import
// from another stored race) and the two print buttons.
#include "racemanagerform.h"
#include "ui_racemanagerform.h"

#include "raceadditionalparamsdialog.h"
#include "raceprintrequests.h"
#include "racerunitemwidget.h"

#include <QComboBox>
#include <QJsonArray>
#include <QListWidget>

void RaceManagerForm::on_pbAdditionalParams_clicked()
{
    RaceAdditionalParamsDialog dialog(mRace.mRaceId, nullptr);
    dialog.setRaceParams(mRace.getRaceParams());
    dialog.setPointsSchemes(mRace.getPointsSchemes());
    const bool accepted = dialog.exec() == QDialog::Accepted;

    // An import and the edited parameters exclude each other: after an import the dialog's
    // parameters are not written to the race.
    if (accepted && dialog.importResult.value(QStringLiteral("action")).toString() == QLatin1String("import_data")) {
        mRace.importData(dialog.importResult);
        mRace.saveRace(true, false);
        // The list names the parts that were imported, and only the models of those parts are
        // rebuilt. They are filled from mRace, not from the import result, so they show what the
        // race now holds.
        const QJsonArray list = dialog.importResult.value(QStringLiteral("importList")).toArray();
        for (const QJsonValue &entry : list) {
            const QString what = entry.toString();
            if (what == QLatin1String("racers")) {
                mRacersListModel->clear();
                for (int i = 0; i < mRace.getRacersCount(); ++i)
                    mRacersListModel->addRacer(mRace.getRacerAt(i));
                mRacersListModel->refreshAll();
            } else if (what == QLatin1String("teams")) {
                // The source's teams came with its racers.
                mTeamsListModel->clear();
                for (int i = 0; i < mRace.getTeamsCount(); ++i) {
                    const int teamId = mRace.getTeamIdAt(i);
                    mTeamsListModel->appendTeam(teamId, mRace.getTeamName(teamId), mRace.getTeamPilotsCount(teamId));
                    // appendTeam makes the row and updateTeam then fills it by team id, so the
                    // order of the two matters.
                    mTeamsListModel->updateTeam(teamId, mRace.getTeam(teamId));
                }
            } else if (what == QLatin1String("groups")) {
                // The racers list and the race results take the groups too; the results model is
                // what turns a group id into a name when the results are printed.
                mGroupsListModel->setGroups(mRace.getGroups());
                mRacersListModel->setGroups(mRace.getGroups());
                mRaceResultsModel.setGroups(mRace.getGroups());
                updateRaceResults();
            } else if (what == QLatin1String("runs")) {
                // The old run items go first, or the imported runs would be listed beside them.
                // addRunItem returns the run id, which is the key into mRunModels.
                dropRunItems();
                for (int i = 0; i < mRace.getRunsCount(); ++i) {
                    const int raceRunId = addRunItem(mRace.getRunAt(i), false);
                    if (RaceRunModels *models = mRunModels.value(raceRunId))
                        updatePresetView(models->presetModel);
                }
            }
        }
        updateRaceResults();
    } else if (accepted) {
        mRace.setRaceParams(dialog.getRaceParams());
    }

    // Read before the schemes are changed and the combo box is refilled: clear() and addItem()
    // move its current index, and this id is what the selection is restored from. This part does
    // not depend on how the dialog was closed, only on the modified flag of its scheme model.
    const int schemeId = mRace.getPointsSchemeId();
    PointsSchemeModel *schemes = dialog.pointsSchemeModel();
    if (schemes->modified) {
        for (const PointsSchemeItem &item : qAsConst(schemes->schemes)) {
            if (item.id == -1)
                mRace.addPointsScheme(item.name, item.script);
            // A new row is stored above; only stored ids are ever updated.
            else if (item.id >= 0 && item.modified)
                mRace.updatePointsScheme(item.id, item.name, item.script);
        }
        // A row removed before it was ever stored has a negative id, so there is nothing to delete
        // for it.
        for (const PointsSchemeItem &item : qAsConst(schemes->removedSchemes)) {
            if (item.id >= 0)
                mRace.deletePointsScheme(item.id);
        }
        ui->cbRacePointsSchemes->clear();
        // The entry for no scheme carries -1, so a race whose scheme id is -1 finds it below like
        // any other.
        ui->cbRacePointsSchemes->addItem(QStringLiteral("--"), -1);
        const QMap<int, QJsonObject> &stored = mRace.getPointsSchemes();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            ui->cbRacePointsSchemes->addItem(it.value().value(QStringLiteral("name")).toString(), it.key());
    }
    // findData returns -1 when the race's scheme is not in the list, for example because it was
    // just deleted; the current entry is then left as it is.
    const int at = ui->cbRacePointsSchemes->findData(schemeId);
    if (at >= 0)
        ui->cbRacePointsSchemes->setCurrentIndex(at);
}

// --- printing ---

void RaceManagerForm::on_pbPrintRace_clicked()
{
    if (!mPlugin)
        return;
    // The rows are taken from the results model, so the print follows its current order and keeps
    // its group separators.
    send(QStringLiteral("print_document"),
         RacePrintRequests::raceResults(mRaceResultsModel, mRace.getRaceName(), mRace.getRaceDate()));
}

void RaceManagerForm::on_pbPrintStartingList_clicked()
{
    // The run printed is the one whose seating is on screen; with no seating shown there is
    // nothing to print.
    auto *preset = qobject_cast<PresetModel *>(ui->tvPreset->model());
    if (!preset || !mPlugin)
        return;
    const int raceRunId = preset->raceRunId;
    // Without pilot names: in a team race a seat prints its team alone.
    const QJsonArray seats = mRace.getRun(raceRunId, false).value(QStringLiteral("cars")).toArray();
    send(QStringLiteral("print_document"),
         RacePrintRequests::startingList(seats, mRace.getRaceName(), mRace.getRunName(raceRunId), mRace.getRaceDate()));
}
