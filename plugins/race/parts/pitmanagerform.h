#ifndef PITMANAGERFORM_H
#define PITMANAGERFORM_H

#include "pitmanagerpilotsdelegate.h"
#include "pitmanagerpilotsmodel.h"
#include "pitmanagerteamsdelegate.h"
#include "pitmanagerteamsmodel.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>

namespace Ui {
class PitManagerForm;
}

// The pit manager of a team race: the run's teams with PIT-IN/PIT-OUT buttons above, every
// team's pilots with the current and the next one below. Modeless; closing only hides it.
// The owner feeds it and turns its three signals into bus events.
class PitManagerForm : public QDialog
{
    Q_OBJECT
public:
    explicit PitManagerForm(QWidget *parent = nullptr);
    ~PitManagerForm() override;

    int runId = -1; // written by the owner; the dialog itself never reads it

    void clear();
    void removeCompetitors(const QJsonArray &removedList);
    void setIntervalsReport(const QJsonArray &intervalsData);
    void setPilotsList(const QJsonArray &pilots);
    void setRunResults(const QJsonArray &results);

    PitManagerTeamsModel &teamsModel() { return mTeamsModel; }
    PitManagerPilotsModel &pilotsModel() { return mPilotsModel; }

signals:
    void manualPitClicked(QJsonObject json);
    void pendingChangeClicked(QJsonObject jsonr);
    void currentChangeClicked(QJsonObject json);

private:
    PitManagerTeamsModel mTeamsModel;
    PitManagerTeamsDelegate mTeamsDelegate;
    PitManagerPilotsModel mPilotsModel;
    PitManagerPilotsDelegate mPilotsDelegate;
    Ui::PitManagerForm *ui;
};

#endif // PITMANAGERFORM_H
