#include "racemanagerform.h"

// Operations of the tab that the tab's later work fills in; declared now so the form's
// by-name connections and the plug-in's wiring are complete.

void RaceManagerForm::on_actionCombinePreset_triggered()
{
}

void RaceManagerForm::on_actionDeletePreset_triggered()
{
}

void RaceManagerForm::on_actionRemoveEmptySeats_triggered()
{
}

void RaceManagerForm::on_actionReplacePreset_triggered()
{
}

void RaceManagerForm::on_actionResetSeatItem_triggered()
{
}

void RaceManagerForm::on_actionResetSeats_triggered()
{
}

void RaceManagerForm::on_pbAdditionalParams_clicked()
{
}

void RaceManagerForm::prepareStartGrid(QJsonObject)
{
}

void RaceManagerForm::presetDroppedToRunWidget(QJsonObject, int, QPoint)
{
}

void RaceManagerForm::on_actionDistributeToRuns_triggered()
{
}

void RaceManagerForm::presetMimeDataDropped(QJsonObject, int, PresetModel *)
{
}
