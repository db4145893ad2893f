// The grid side of the starting-grid builder: its context menu, editing buttons, the karts of
// the run and their random draw, the team's pilot, and the print request.
#include "startinggridform.h"
#include "ui_startinggridform.h"

#include "carssetdialog.h"

#include <QInputDialog>
#include <QItemSelectionModel>

// Gives one index per fully selected row, in column 0. The order is that of the selection model,
// not necessarily from top to bottom.
QModelIndexList StartingGridForm::selectedGridRows() const
{
    return ui->lvGrid->selectionModel()->selectedRows(0);
}

// Prepares the menu for the clicked spot: the row goes into the insert action, and a single
// selected team place gets a submenu of its pilots. popup() returns at once, so the chosen action
// runs later and must find what it needs in its own data.
void StartingGridForm::on_lvGrid_customContextMenuRequested(const QPoint &pos)
{
    const QModelIndex at = ui->lvGrid->indexAt(pos);
    ui->actionInsertEmptySeat->setData(at.isValid() ? at.row() : -1);
    if (pilotMenuAction) {
        // The last submenu comes out first, or a place that is no team would still offer the
        // pilots of the previous one.
        gridMenu.removeAction(pilotMenuAction);
        pilotMenuAction = nullptr;
    }
    const int current = ui->lvGrid->currentIndex().row();
    if (selectedGridRows().size() == 1 && current >= 0 && current < gridModel.places.size()
        && gridModel.places.at(current).isTeam) {
        pilotMenu.clear();
        const GridPlace &place = gridModel.places.at(current);
        const QJsonObject team = competitors.value(place.id);
        for (const QJsonValue &pilot : team.value(QStringLiteral("pilotsList")).toArray()) {
            const QJsonObject racer = racersMap.value(pilot.toInt(-1));
            const QJsonValue name = racer.value(QStringLiteral("name"));
            QAction *action = pilotMenu.addAction(name.isUndefined() ? QStringLiteral("UNKNOWN") : name.toString());
            action->setShortcut(QKeySequence());
            action->setData(QJsonObject{{"teamId", place.id}, {"pilotId", pilot}});
            connect(action, &QAction::triggered, this, &StartingGridForm::setPilotForGridItem);
        }
        pilotMenuAction = gridMenu.addMenu(&pilotMenu);
    }
    gridMenu.popup(ui->lvGrid->viewport()->mapToGlobal(pos));
}

// Works only as a slot: team and pilot come from the data of the action that sent the signal. A
// direct call has no such sender and does nothing.
void StartingGridForm::setPilotForGridItem(bool)
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    // Handed over before setTeamPilot(), so that the model has the form's present records when it
    // sets the pilot.
    gridModel.competitorsMap = competitors;
    gridModel.racersMap = racersMap;
    gridModel.setTeamPilot(action->data().toJsonObject());
}

void StartingGridForm::on_actionFreeSeat_triggered()
{
    // The model returns the karts it cleared, and the kart widget has to learn that they are free
    // again.
    ui->kgwKarts->freeKarts(gridModel.clearKarts(selectedGridRows()));
}

void StartingGridForm::on_actionFreeSeat_2_triggered()
{
    gridModel.clearCompetitors(selectedGridRows());
}

void StartingGridForm::on_actionReverseSelected_triggered()
{
    gridModel.reversePlaces(selectedGridRows());
}

void StartingGridForm::on_actionInsertEmptySeat_triggered()
{
    const QVariant stored = ui->actionInsertEmptySeat->data();
    // -1 stands for a click outside the rows, and also for an action started before the context
    // menu was first opened, when it has no data yet.
    const int row = stored.isValid() ? stored.toInt() : -1;
    bool ok = false;
    const int count = QInputDialog::getInt(this, tr("Ввод параметра"), tr("Кол-во"), 1, 1, 99, 1, &ok,
                                           Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (ok)
        gridModel.insertEmptyPlaces(row, count);
}

// With places for competitor 5, for nobody and for competitor 7, and two karts left to draw, both
// competitors get a kart and the empty place gets none.
void StartingGridForm::on_actionRandomKarts_triggered()
{
    // Competitors draw first, then the empty places; a racer with his own transponder or a
    // place that has a kart is passed over.
    for (const bool competitorsPass : {true, false}) {
        for (int row = 0; row < gridModel.places.size(); ++row) {
            const GridPlace &place = gridModel.places.at(row);
            if ((place.id != -1) != competitorsPass || place.carId != -1 || place.transponderId != -1)
                continue;
            const QJsonObject kart = ui->kgwKarts->randomFreeKart();
            // An empty object means that no kart is left: the first pass only leaves its loop,
            // while the second ends the draw.
            if (kart.isEmpty()) {
                if (competitorsPass)
                    break;
                return;
            }
            gridModel.setKart(row, kart);
        }
    }
}

void StartingGridForm::on_pbRemoveFromGrid_clicked()
{
    ui->kgwKarts->freeKarts(gridModel.removePlaces(selectedGridRows()));
}

void StartingGridForm::on_pbSelectAllGrid_clicked()
{
    ui->lvGrid->selectAll();
}

void StartingGridForm::moveGridPlaces(int step)
{
    const QModelIndexList selected = selectedGridRows();
    // Row numbers are kept as plain integers, because the move may make the indexes invalid. Rows
    // 3 and 4 moved by -1 are selected again as 2 and 3.
    QList<int> rows;
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    if (!gridModel.movePlaces(selected, step))
        return;
    // The moved block stays selected, so it can be moved again.
    ui->lvGrid->clearSelection();
    for (int row : qAsConst(rows))
        ui->lvGrid->selectionModel()->select(gridModel.index(row + step, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void StartingGridForm::on_pbMoveUp_clicked()
{
    moveGridPlaces(-1);
}

void StartingGridForm::on_pbMoveDown_clicked()
{
    moveGridPlaces(1);
}

void StartingGridForm::on_actionSelectCars_triggered()
{
    CarsSetDialog dialog;
    dialog.setParkCars(allKarts);
    QList<QJsonObject> runCars;
    for (const KartItem &kart : ui->kgwKarts->karts()) {
        QJsonObject car = ui->kgwKarts->carsMap.value(kart.carId);
        car.insert(QStringLiteral("isBusy"), kart.busy);
        runCars.append(car);
    }
    dialog.setRunCars(runCars);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Only the free karts make way for the chosen set; the busy ones belong to grid places.
    ui->kgwKarts->removeFreeKarts();
    QList<QJsonObject> chosen;
    dialog.getRunCars(chosen);
    for (const QJsonObject &car : qAsConst(chosen))
        ui->kgwKarts->addKart(car);
    ui->kgwKarts->sortKarts();
    ui->kgwKarts->layoutKarts();
    ui->kgwKarts->update();
}

// Prints nothing itself but sends a request by signal. The list comes from the grid model as it
// stands, so it includes changes not yet accepted with OK.
void StartingGridForm::on_pbPrintGrid_clicked()
{
    emit pluginSignal(QStringLiteral("print_document"),
                      {{"moduleName", "starting_grid"},
                       {"keepTemplate", true},
                       {"templateName", "startinggrid"},
                       {"preview", true},
                       {"printParams", QJsonObject{{"_RUNNAME", runName}, {"_RACENAME", raceName}}},
                       {"startingGrid", gridModel.getPrintList(competitors, groups)}});
}
