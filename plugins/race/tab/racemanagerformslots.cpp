#include "racemanagerform.h"

// Operations of the tab that the tab's later work fills in; declared now so the form's
// by-name connections and the plug-in's wiring are complete.

void RaceManagerForm::on_pbAdditionalParams_clicked()
{
}

