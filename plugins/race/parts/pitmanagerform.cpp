/*
 * Wires the teams list and the pilots list to their models and delegates, passes data in and sends
 * clicks out. Each setter feeds the one model that uses its data, while removing and clearing go
 * to both. A click in the pilots list travels from the delegate to a signal of its model and
 * leaves through a signal of the dialog, so the owner can connect to the dialog alone.
 */
#include "pitmanagerform.h"
#include "ui_pitmanagerform.h"

#include "columnfit.h"

PitManagerForm::PitManagerForm(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::PitManagerForm)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PitManagerForm"));
    ui->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMaximizeButtonHint);

    ui->tvTeams->setItemDelegate(&mTeamsDelegate);
    ui->tvTeams->setModel(&mTeamsModel);
    mTeamsModel.setColumnsWidth(ui->tvTeams);
    // Without its model the delegate draws plain cells and reports no clicks.
    mTeamsDelegate.model = &mTeamsModel;
    connect(&mTeamsModel, &PitManagerTeamsModel::manualPitClicked, this, &PitManagerForm::manualPitClicked);

    ui->tvPilots->setItemDelegate(&mPilotsDelegate);
    ui->tvPilots->setModel(&mPilotsModel);
    // Signal to signal: the dialog sends the model's JSON on unchanged.
    connect(&mPilotsModel, &PitManagerPilotsModel::pendingChangeSignal, this, &PitManagerForm::pendingChangeClicked);
    connect(&mPilotsModel, &PitManagerPilotsModel::currentChangeSignal, this, &PitManagerForm::currentChangeClicked);
    mPilotsDelegate.model = &mPilotsModel;
    mPilotsModel.setColumnsWidth(ui->tvPilots);
    // Both lists show every column: the window opens as wide as they need side by side.
    ColumnFit::keepInSight(ui->tvTeams, ColumnFit::columnsOf(mTeamsModel.columnsInfo()));
    ColumnFit::keepInSight(ui->tvPilots, ColumnFit::columnsOf(mPilotsModel.columnsInfo()));
}

PitManagerForm::~PitManagerForm()
{
    // The views go first: the models and delegates they use are members, destroyed before
    // the dialog's children otherwise.
    delete ui->pitManagerSplitter;
    // Frees only the struct of widget pointers, so it has to come after the splitter has been
    // reached through it.
    delete ui;
}

void PitManagerForm::clear()
{
    mTeamsModel.clear();
    mPilotsModel.clear();
}

void PitManagerForm::removeCompetitors(const QJsonArray &removedList)
{
    mTeamsModel.removeCompetitors(removedList);
    mPilotsModel.removeCompetitors(removedList);
}

void PitManagerForm::setIntervalsReport(const QJsonArray &intervalsData)
{
    mPilotsModel.setIntervalsReport(intervalsData);
}

void PitManagerForm::setPilotsList(const QJsonArray &pilots)
{
    mPilotsModel.setPilotsList(pilots);
}

void PitManagerForm::setRunResults(const QJsonArray &results)
{
    mTeamsModel.setRunResults(results);
}
