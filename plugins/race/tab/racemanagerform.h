/*
 * Declares the race tab, a widget that ties one race object to its list models, its run widgets
 * and a set of models for each run, looked up by run id. User input arrives in the private slots,
 * which change the race and then bring the models and views in line with it. Bus events arrive as
 * JSON payloads through public methods, and outgoing ones go through a single send function. That
 * function is also part of the host interface the remote control calls, so both share one way out.
 * The race is the common state, and views do not follow it by themselves: code that edits it has
 * to refresh them.
 */
#ifndef RACEMANAGERFORM_H
#define RACEMANAGERFORM_H

#include "griddelegate.h"
#include "groupslistdelegate.h"
#include "groupslistmodel.h"
#include "mainguiprintpreprocessor.h"
#include "presetmodel.h"
#include "racemenus.h"
#include "raceremotecontrol.h"
#include "raceresultsdelegate.h"
#include "raceresultsmodel.h"
#include "racersdelegate.h"
#include "racerslistmodel.h"
#include "runsettingsdialog.h"
#include "seatsvarinatdialog.h"
#include "teamslistmodel.h"
#include "vexorace.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QModelIndex>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

// Forward declarations are enough because the header uses these types only through pointers. A
// source file that calls into one of them has to include its header itself.
class PitManagerForm;
class QAction;
class QListWidgetItem;
class RaceRunItemWidget;
class RaceRunResultsModel;
class RunCommentsModel;
class VexoPluginInterface;

namespace Ui {
class RaceManagerForm;
}

// The models of one run (heat) of the race, owned by the race tab.
struct RaceRunModels
{
    // Constructor and destructor are defined out of line because two of the model types are
    // incomplete here, and creating or deleting them needs their full definitions.
    RaceRunModels();
    ~RaceRunModels();
    // Carries its own raceRunId, which lets the points button work out the run from whichever
    // results model the view is showing.
    RaceRunResultsModel *resultsModel;
    RunCommentsModel *commentsModel;
    PresetModel *presetModel;
};

// The race tab: one open race with its lists, runs and their models. Every bus event it sends
// leaves through the plug-in object that created it. The race itself is VexoRace; the context
// menus (RaceMenus), the remote run controls (RaceRemoteControl) and the printed pages
// (RacePrintRequests) are classes of their own, and the tab is their view.
class RaceManagerForm : public QWidget, private RaceRemoteControl::Host
{
    Q_OBJECT
public:
    explicit RaceManagerForm(QWidget *parent = nullptr);
    ~RaceManagerForm() override;

    // The plug-in object through which the tab sends; null until the plug-in sets it.
    void setPlugin(VexoPluginInterface *plugin) { mPlugin = plugin; }
    VexoPluginInterface *plugin() const { return mPlugin; }
    MainGui::PrintPreprocessor *printPreprocessor() { return &mPrintPreprocessor; }
    // Hands out the tab's own race, not a copy. A caller that edits it must also update the list
    // models, as the paste actions do after naming a racer or a team.
    VexoRace *race() { return &mRace; }

    // An id of -1 means there is nothing to announce: the name and comment fields still store
    // their text in the race then, but send no event.
    qint64 getRaceId() const { return mRace.mRaceId; }
    bool openRace(bool newRace);
    void newRace(bool flag);
    // The add action passes only the settings from the dialog, without a raceRunId, and sets
    // newRun to true.
    int addRunItem(const QJsonObject &run, bool newRun);
    void connectRunItem(RaceRunItemWidget *w);
    // Gives null for an id that has no entry, since QMap::value() falls back to a null pointer and
    // does not insert one. Check the result before using it.
    RaceRunModels *runModels(int raceRunId) const { return mRunModels.value(raceRunId); }

    // Returns the competitor id, which the caller needs for any further edit. The paste action
    // passes -1 for both id and row and false for save, then names the racer through the returned
    // id.
    int addRacer(int competitorId, int row, bool save);
    void assignPoints(int raceRunId);
    void cleanupRace(qint64 raceId);
    void fillFromRace();
    void showRun(RaceRunItemWidget *w);
    void updatePresetView(PresetModel *pm);
    void markSeatedRacers(PresetModel *pm);
    // To be called after a change that the results depend on; the actions do so after removing a
    // run, adding pasted racers, and assigning or resetting race points.
    void updateRaceResults();
    void updateRaceLink();
    void sendRemoteControlAnswer(const QString &sinkId);
    void updateRunPreset(int raceId, int raceRunId, const QJsonArray &removedList);
    void resetPoints(int raceRunId);
    void changePilotTeam(int pilotId, int targetTeamId);
    void sendRacerUpdate(int competitorId);
    void sendTeamCommand(int teamId, const QString &command);
    void setRacerGroup(int competitorId, int groupId);
    // The rows come from selectedIndexes(), which holds one index per selected cell, so a row with
    // three selected columns can appear three times.
    void setSelectedDisqualified(const QModelIndexList &rows, bool disqualified);

    // Bus events handed over by the plug-in object.
    void databaseRacerCheckin(const QJsonObject &payload);
    void newRunStarted(const QJsonObject &payload);
    void runLogLoaded(const QJsonObject &payload);
    void refreshRunInfo(const QJsonObject &payload);
    void runClosed(const QJsonObject &payload);
    void runRecoveryDone(const QJsonObject &payload);
    void refreshRunResults(const QJsonObject &payload);
    void runIdUpdated(const QJsonObject &payload);
    void runCommentsList(const QJsonObject &payload);
    void activeRunInfo(const QJsonObject &payload);
    void remoteRaceLoaded(const QJsonObject &payload);
    void remoteControlData(const QJsonObject &payload);
    void editingRunMode(const QJsonObject &payload);
    void carsListChanged(const QJsonObject &payload);
    void intervalsReport(const QJsonObject &payload);
    void removeCompetitorsFromRun(const QJsonObject &payload);
    void setOnlineServiceEnabled(bool enabled);
    void trackIdUpdated(const QJsonObject &trackData);

signals:
    void closeRace(int raceId);
    void raceFormClosed();
    void startRun(QJsonObject json);
    void closeRun(QJsonObject json);
    void updateRunParams(QJsonObject json);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void dragOverRun(QPoint pos);
    // Names of the form on_object_signal fit the pattern that setupUi() connects through
    // QMetaObject::connectSlotsByName(). For a slot connected that way, renaming it or its widget
    // still compiles but leaves it unconnected, with no more than a runtime warning.
    void on_actionAddComment_triggered();
    void on_actionAddGroup_triggered();
    void on_actionAddRacer_triggered();
    void on_actionAddRun_triggered();
    void on_actionAddTeam_triggered();
    void on_actionAssignAllPoints_triggered();
    void on_actionAssignPoints_triggered();
    void on_actionAssignRacePoints_triggered();
    void on_actionCancelDisqual_triggered();
    void on_actionCombinePreset_triggered();
    void on_actionDeleteComment_triggered();
    void on_actionDeleteGroup_triggered();
    void on_actionDeletePreset_triggered();
    void on_actionInsertRacersList_triggered();
    void on_actionInsertTeamsList_triggered();
    void on_actionRemoveEmptySeats_triggered();
    void on_actionRemoveRacers_triggered();
    void on_actionRemoveRun_triggered();
    void on_actionRemoveTeams_triggered();
    void on_actionReplacePreset_triggered();
    void on_actionResetAllPoints_triggered();
    void on_actionResetPoints_triggered();
    void on_actionResetRacePoints_triggered();
    void on_actionResetSeatItem_triggered();
    void on_actionResetSeats_triggered();
    void on_actionSetDisqual_triggered();
    void on_buttonPrintResults_clicked();
    void on_cbOnlineRegistration_clicked();
    void on_cbOnlineRegistration_stateChanged(int arg1);
    void on_cbRacePointsSchemes_activated(int index);
    void on_dtRaceDate_editingFinished();
    void on_dtRegLimitDate_editingFinished();
    void on_groupsSelectMenu_triggered(QAction *a);
    void on_leRaceComment_editingFinished();
    void on_leRaceName_editingFinished();
    void on_lwRuns_currentItemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void on_lwRuns_customContextMenuRequested(QPoint pos);
    void on_lwRuns_doubleClicked(QModelIndex index);
    void on_mGroupsListModel_groupsListChanged();
    void on_mRacersListModel_racerDataChanged(QJsonObject json);
    void on_mRacersListModel_racersDeleted(QList<qint32> delList);
    void on_mRacersListModel_racersSorted(QString colId, Qt::SortOrder order);
    void on_mTeamsListModel_teamDataChanged(int id, QJsonObject js);
    void on_mTeamsListModel_teamsDeleted(QList<qint32> delList);
    void on_pbAdditionalParams_clicked();
    void on_pbAssignPointsToRace_clicked();
    void on_pbAssignPoints_clicked();
    void on_pbCloseRace_clicked();
    void on_pbPrintRace_clicked();
    void on_pbResetPoints_clicked();
    void on_pbSaveRace_clicked();
    void on_refreshRemoteRaceTimer_timeout();
    void on_teamsSelectMenu_triggered(QAction *a);
    void on_tvGroupsList_ctrlDelClicked(QModelIndex index);
    void on_tvGroupsList_ctrlReturnClicked(QModelIndex index);
    void on_tvPreset_customContextMenuRequested(QPoint pos);
    void on_tvRacersList_ctrlDelClicked(QModelIndex index);
    void on_tvRacersList_ctrlReturnClicked(QModelIndex index);
    void on_tvRacersList_customContextMenuRequested(QPoint pos);
    void on_tvRunComments_customContextMenuRequested(QPoint pos);
    void on_tvTeamsList_ctrlDelClicked(QModelIndex index);
    void on_tvTeamsList_ctrlReturnClicked(QModelIndex index);
    void on_tvTeamsList_customContextMenuRequested(QPoint pos);
    void pluginSlot(QString moduleName, QString event, QJsonObject jsonData);
    void prepareStartGrid(QJsonObject startData);
    void presetDroppedToRunWidget(QJsonObject jsonData, int raceRunId, QPoint globalPos);
    void runParamsUpdated(RaceRunItemWidget *w);
    void runRowsMoved(QModelIndex sourceParent, int sourceStart, int sourceEnd, QModelIndex destinationParent,
                      int destinationRow);
    void runSettingsClicked();
    // Both a slot and an override of the host interface, so a signal and the remote control can
    // end up in the same code.
    void startStopRun(QJsonObject json) override;
    void on_pbUploadReglament_clicked();
    void on_cbTeamRegister_clicked();
    void on_pbPitManager_clicked();
    void on_cbQualByAttemptsSum_stateChanged(int arg1);
    void startLightsClicked(QJsonObject lightsData);
    void on_cbHiddenRace_clicked(bool checked);
    void on_actionAddFromDatabase_triggered();
    void on_cbByGroups_clicked(bool checked);
    void on_cbHidePilotsOnWeb_clicked(bool checked);
    void on_sbRacersLimit_editingFinished();
    void on_actionDistributeToRuns_triggered();
    void on_pbPrintStartingList_clicked();

public slots:
    void presetMimeDataDropped(QJsonObject json, int dropRow, PresetModel *pm);
    void sortPreset(QString dataId, PresetModel *pm, Qt::SortOrder order);

private:
    // The run list and its models emptied.
    void dropRunItems();
    void send(const QString &event, const QJsonObject &payload) override;
    void sendPitRequest(const QString &event, QJsonObject json);
    RaceRunItemWidget *runItemWidget(int raceRunId) const override;
    QList<RaceRunItemWidget *> runItemWidgets() const override;
    bool isRaceRun(const QJsonObject &payload) const;
    bool isOtherRace(const QJsonObject &payload) const;
    void makeCurrentRun(RaceRunItemWidget *current);
    void applyRunSettings(RaceRunItemWidget *w, const QJsonObject &settings, bool save);
    bool warnIfRunActive();
    // A false result means the deletion must not go ahead; the run removal stops there before
    // touching anything.
    bool confirmDelete(const QString &title);
    // Returns competitor ids instead of row numbers, so the result stays usable if an edit
    // reorders the list.
    QList<int> selectedRacerIds() const;
    void refreshGroupCounts();
    PresetModel *shownPreset() const;
    void republishPreset(PresetModel *pm);
    QJsonArray removedCompetitors(int raceRunId, const QJsonArray &seats) const;
    int firstFreeKartSeat(int raceRunId) const;

    // QPointer turns null by itself when the form is destroyed elsewhere, so a test for null is
    // enough before use.
    QPointer<PitManagerForm> mPitManagerForm;
    QMap<int, QJsonObject> mKarts;
    // Must stay above mRemoteControl, whose initialiser binds a reference to it. Members are built
    // in declaration order and destroyed in reverse, so the race outlives its user.
    VexoRace mRace;
    // Receives the tab while it is still being built: the members below, ui among them, are not
    // initialised yet, so the RaceMenus constructor must not use them through this pointer.
    RaceMenus mMenus{this};
    // The conversion to the privately inherited host interface works only inside this class, which
    // is why the object is set up here and not by outside code.
    RaceRemoteControl mRemoteControl{mRace, *this};
    MainGui::PrintPreprocessor mPrintPreprocessor;
    VexoPluginInterface *mPlugin = nullptr;
    // Keyed by run id. QMap does not delete what raw pointers refer to, so dropping an entry has
    // to go together with deleting its models.
    QMap<int, RaceRunModels *> mRunModels;
    // Starts at -1, the same value the context menu code uses for no run.
    int mCurrentRunId = -1;
    QJsonArray mCurrentRunResults;
    QJsonArray mIntervalsReport;
    QJsonObject mTrackData;
    QTimer refreshRemoteRaceTimer;
    // Borrowed from the run list, which owns the item. It follows the current item and has to be
    // cleared before that item is deleted, or it would dangle.
    QListWidgetItem *mSelectedRunItem = nullptr;
    SeatsVarinatDialog mSeatsVariantDialog;
    QSettings mSettings;
    Ui::RaceManagerForm *ui = nullptr;
    GridDelegate mGridDelegate;
    RaceResultsDelegate mRaceResultsDelegate;
    // One instance serves every opening, and its result is read from public fields once exec() has
    // returned Accepted.
    RunSettingsDialog mRunSettingsDialog;
    RacersDelegate mRacersDelegate;
    GroupsListDelegate mGroupsListDelegate;
    // These three pointers have no initialiser here, unlike ui, so the constructor has to set them
    // before anything reads them.
    RacersListModel *mRacersListModel;
    GroupsListModel *mGroupsListModel;
    TeamsListModel *mTeamsListModel;
    // Also supplies the competitor ids that are handed to the race when race points are assigned
    // or reset.
    RaceResultsModel mRaceResultsModel;
};

#endif // RACEMANAGERFORM_H
