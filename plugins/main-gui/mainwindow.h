#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QHash>
#include <QMap>
#include <QMainWindow>
#include <QModelIndex>
#include <QSettings>
#include <QTimer>

#include <functional>

class MainWindowPrinting;
class MainWindowRunControl;
class MainWindowSettings;
class MainWindowStatus;
class MainWindowTabs;
class RunViewMenus;
class QLabel;
class QMenu;
class QTreeView;
class IntervalsReportModel;
class PilotsChangesModel;
class PilotsTotalSessionsModel;
class PitlaneModel;
class TeamReports;
class RunArchiveTableModel;
class RunCommentsModel;
class RunPreparationTableModel;
class QAbstractItemView;
class VexoPluginInterface;

namespace MainGui {
struct RunResultItem;
class PrintPreprocessor;
class RaceRunResultsModel;
class TopTodayResultsModel;
class RunLogModel;
class RunLogFilterProxy;
}

namespace Ui {
class MainWindow;
}

// The operator's main window: the live run and one archived run side by side, the run
// control panel and the docks. It keeps no run data of its own: every operator action leaves
// as a bus event through the plug-in, and the views are rebuilt from the answers.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(QWidget *parent, VexoPluginInterface *plugin);
    ~MainWindow() override;

    // Event handlers called by the plug-in's dispatcher.
    void refreshRunInfo(const QJsonObject &info);
    void editingRunMode(const QJsonObject &payload);
    void updateTimingParams(const QJsonObject &payload);
    void trackIdUpdated(const QJsonObject &payload);
    void refreshRunResults(const QJsonObject &payload);
    void runUpdated(const QJsonObject &payload);
    void runCommentsList(const QJsonObject &payload);
    void runsArchiveList(const QJsonObject &payload);
    void topResultsInfo(const QJsonObject &payload);
    void newRunStarted(const QJsonObject &payload);
    void currentRunClosed();
    void runsCleared(const QJsonObject &payload);
    void removeCompetitorsFromRun(const QJsonObject &payload);
    void carsListChanged(const QJsonObject &payload);
    void updateRaceInternal(const QJsonObject &payload);
    void intervalsReport(const QJsonObject &payload);
    void runRecoveryDone() { runClosed = false; }
    // Enables the start-light brightness and returns the slider's value.
    int startlightPresent();

    // Devices and services in the status bar, and the pop-up notices.
    MainWindowStatus *statusArea() const { return status; }

    // Other plug-ins' tabs, the pages' scroll areas and their fit to the screen.
    MainWindowTabs *tabs() const { return tabArea; }
    void insertPluginTab(const QJsonObject &payload);
    void closePluginTab(const QJsonObject &payload);
    // The page shown in a tab (a plug-in's page sits in a scroll area) and the tab of a page.
    QWidget *tabPage(int index) const;
    void fitBuiltInPages();
    int tabOfPage(const QWidget *page) const;
    // Other plug-ins' settings pages and the dialog that shows them.
    MainWindowSettings *settings() const { return settingsFlow; }
    // pluginFile: the sending plug-in's file name, which orders its page among the others.
    void receiveSettingsPage(const QJsonObject &payload, const QString &pluginFile = QString());
    void processLoginStatus(const QString &module, const QJsonObject &payload);

    QJsonObject runFinishParams(bool onlyBuild);
    QJsonObject startRunParams();
    void insertFlagHit(QJsonObject hit, const QString &src);
    // Asks the timing service for an archived run and makes the archive set wait for it.
    void loadArchivedRun(int id);
    void resetRunPreparation();

    int scoreboardBrightness = 16;
    bool runClosed = true;
    QJsonObject currentRunInfo;
    QJsonObject loadedRunInfo;
    QString trackId;
    QJsonObject raceRecord;         // the current run's race record
    QJsonObject loadedRaceRecord;
    QHash<int, QJsonObject> currentRacers;
    QHash<int, QJsonArray> currentTeamPilots;
    QHash<int, QJsonObject> loadedRacers;
    QHash<int, QJsonArray> loadedTeamPilots;
    QMenu *pitlaneMenu() const { return contextMenus.at(3); }
    QMenu *changeRacerMenu() const { return contextMenus.at(4); }
    QJsonObject currentPilotsMap;
    QJsonObject currentTeamsMap;
    QJsonArray currentResults;
    QJsonObject loadedPilotsMap;
    QJsonObject loadedTeamsMap;
    QJsonArray loadedResults;
    QJsonArray carsList;
    bool followNewestLap = true;
    bool resetPreparationPending = true;
    int fontSize = 9;

    static QString layoutFile();
    static QString defaultLayoutFile();

    MainGui::RunLogModel *loadedLogModel() const { return loadedLog; }
    MainGui::RunLogFilterProxy *loadedLogProxy() const { return loadedProxy; }
    MainGui::RunLogModel *currentLogModel() const { return currentLog; }
    MainGui::RunLogFilterProxy *currentLogProxy() const { return currentProxy; }
    MainGui::RaceRunResultsModel *currentResultsModel() const { return currentResultsM; }
    MainGui::RaceRunResultsModel *loadedResultsModel() const { return loadedResultsM; }
    RunCommentsModel *currentCommentsModel() const { return currentComments; }
    RunArchiveTableModel *archiveListModel() const { return archiveModel; }
    PitlaneModel *pitlaneModel() const { return pitlane; }
    RunPreparationTableModel *preparationModel() const { return preparation; }
    QMenu *runLogMenu() const { return contextMenus.at(0); }
    QMenu *resultsMenu() const { return contextMenus.at(1); }
    QMenu *commentsMenu() const { return contextMenus.at(2); }
    QMenu *pendingChangeMenu() const { return contextMenus.at(5); }

    // The run views' context menus and what each saw when it opened.
    RunViewMenus *menus() const { return menuSet; }
    // The slow-lap mark of the loaded log from an entry in seconds, kept within the int range.
    void setSlowLapSeconds(qint64 seconds);
    // A team race's reports of the live run or of the loaded one.
    TeamReports *teamReports(bool archive) const { return archive ? archiveReports : currentReports; }
    PilotsChangesModel *changesModel(bool archive) const;
    IntervalsReportModel *intervalsModel(bool archive) const;
    PilotsTotalSessionsModel *totalsModel(bool archive) const;
    // A race record's racers by id, and each team's pilots as {"pilotId", "pilotName"}.
    static QHash<int, QJsonObject> racersById(const QJsonObject &race);
    static QHash<int, QJsonArray> teamPilotsById(const QJsonObject &race);
    MainGui::TopTodayResultsModel *topModel(int period) const { return period == 0 ? topDay : period == 1 ? topWeek : topMonth; }
    RunCommentsModel *loadedCommentsModel() const { return loadedComments; }
    Ui::MainWindow *form() const { return ui; }
    MainGui::PrintPreprocessor *currentPrintWorker() const;
    MainGui::PrintPreprocessor *archivePrintWorker() const;
    // The run results' printing and its two workers.
    MainWindowPrinting *printer() const { return printing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setVisible(bool visible) override;

private slots:
    void on_actionExit_triggered();
    void on_actionSettings_triggered();
    void on_actionBestDayResultsWindow_toggled(bool on);
    void on_actionRunPreparationWindow_toggled(bool on);
    void on_dockWidgetBestDayResults_closed();
    void on_dockWidgetRunPreparation_closed();

    void on_pbOpenWarmup_clicked();
    void on_buttonStartRun_clicked();
    void on_buttonFinishRun_clicked();
    void on_bCloseRun_clicked();
    void on_bSetParamsForCurrent_clicked();
    void on_cbTrackConfig_activated(int index);
    void on_cbUseAutoFinish_stateChanged(int state);
    void on_cbWaitFirstPassing_clicked();
    void on_rbFinishByTime_clicked();
    void on_rbFinishByLaps_clicked();
    void on_eRunTime_valueChanged(int value);
    void on_eRunLaps_valueChanged(int value);
    void on_lRunName_dblClicked();
    void on_leNextRunName_textChanged(const QString &text);
    void on_leNextRunName_editingFinished();
    void on_actionInsertWarmupFlag_triggered();
    void on_actionInsertGreenFlag_triggered();
    void on_actionInsertYellowFlag_triggered();
    void on_actionInsertRedFlag_triggered();
    void on_actionInsertFinishFlag_triggered();
    void on_actionPitIn_triggered();
    void on_actionPitOut_triggered();
    void on_bLightsOff_clicked();
    void on_buttonClearScoreboard_clicked();
    void on_buttonRefreshScoreboard_clicked();
    void on_pbPlayStopVideo_clicked();
    void on_sLightsBrightsValue_valueChanged(int value);
    void on_sScoreboardBrightsValue_valueChanged(int value);

    void on_pbLoadRunsArchiveByDates_clicked();
    void on_pbResetArchiveByDates_clicked();
    void on_deStart_userDateChanged(const QDate &date);
    void on_deEnd_userDateChanged(const QDate &date);
    void on_rbSortBestLap_clicked();
    void on_rbSortFinishPos_clicked();
    void on_rbSortBestLap_2_clicked();
    void on_rbSortFinishPos_2_clicked();
    void on_mainTabContainer_currentChanged(int index);
    void on_tvRunArchive_doubleClicked(const QModelIndex &index);
    void on_buttonPrintResults_clicked();
    void on_tvPitlane_customContextMenuRequested(const QPoint &pos);
    void on_changeRacerMenu_triggered(QAction *action);
    void on_pendingChangeMenu_triggered(QAction *action);
    void on_actionNextChange_triggered();
    void on_pbPrintArchive_clicked();

    void runNameUpdated(qlonglong id, const QString &name);

    void on_tvCurrentRunLog_customContextMenuRequested(const QPoint &pos);
    void on_tvLoadedRunLog_customContextMenuRequested(const QPoint &pos);
    void on_tvCurrentRunResults_customContextMenuRequested(const QPoint &pos);
    void on_tvLoadedRunResults_customContextMenuRequested(const QPoint &pos);
    void on_tvCurrentRunComments_customContextMenuRequested(const QPoint &pos);
    void on_tvLoadedRunComments_customContextMenuRequested(const QPoint &pos);
    void commentsCtrlEnterClicked(const QModelIndex &indx);
    void on_actionAddComment_triggered();
    void on_actionDeleteComment_triggered();
    void on_actionDeleteRunLogItem_triggered();
    void on_actionUndeleteRunLogItem_triggered();
    void on_actionRejectLapTime_triggered();
    void on_actionUnrejectLapTime_triggered();
    void on_actionFilterByCompetitor_triggered();
    void on_actionCancelFilterByCompetitor_triggered();
    void on_actionFixRun_triggered();
    void on_actionRemoveFromRun_triggered();
    void on_actionUnremoveFromRun_triggered();
    void on_actionSwitchCar_triggered();
    void on_actionCarComplain_triggered();
    void on_tvLoadedRunLog_doubleClicked(const QModelIndex &index);
    void on_tvLoadedRunLog_keyPressed(int key);
    void on_actionGarage_triggered();
    void on_actionStatistics_triggered();
    void on_actionNewRace_triggered();
    void on_actionLoadRace_triggered();
    void on_actionPrintRunResults_triggered();
    void on_buttonResetPreparation_clicked();
    void on_actionClearPreset_triggered();

public:
    // The administrator's login goes to the database plug-in alone; the plug-in sets how.
    using DatabaseSender = std::function<void(const QString &event, const QJsonObject &payload)>;
    void setDatabaseSender(DatabaseSender sender);

private:
    void send(const QString &event, const QJsonObject &payload);
    void relayLogEvent(const QString &event, const QJsonObject &payload);
    void flagAction(const QString &flag, QObject *action);
    void pitAction(QObject *action, const QString &command);
    bool raceFormOpen() const;
    void refreshCurrentResults(const QJsonObject &payload);
    void refreshLoadedResults(const QJsonObject &payload);
    void applyFontSize();
    void restoreLayout();
    void saveLayout();
    void showClock();
    void applyRaceRecord(const QJsonObject &record, bool loaded);

    Ui::MainWindow *ui = nullptr;
    VexoPluginInterface *plugin = nullptr;
    QSettings guiSettings;
    MainWindowStatus *status = nullptr;
    MainWindowTabs *tabArea = nullptr;
    MainWindowSettings *settingsFlow = nullptr;
    QTimer clockTimer;
    QList<QMenu *> contextMenus;
    RunViewMenus *menuSet = nullptr;

    MainGui::RunLogModel *loadedLog = nullptr;
    MainGui::RunLogFilterProxy *loadedProxy = nullptr;
    MainWindowPrinting *printing = nullptr;
    MainWindowRunControl *runControl = nullptr;
    RunArchiveTableModel *archiveModel = nullptr;
    MainGui::TopTodayResultsModel *topDay = nullptr;
    MainGui::TopTodayResultsModel *topWeek = nullptr;
    MainGui::TopTodayResultsModel *topMonth = nullptr;
    MainGui::RaceRunResultsModel *currentResultsM = nullptr;
    MainGui::RaceRunResultsModel *loadedResultsM = nullptr;
    MainGui::RunLogModel *currentLog = nullptr;
    MainGui::RunLogFilterProxy *currentProxy = nullptr;
    RunCommentsModel *currentComments = nullptr;
    RunCommentsModel *loadedComments = nullptr;
    PitlaneModel *pitlane = nullptr;
    RunPreparationTableModel *preparation = nullptr;
    TeamReports *currentReports = nullptr;
    TeamReports *archiveReports = nullptr;
    QList<QObject *> ownedObjects;   // models and delegates, deleted after the form
};

#endif // MAINWINDOW_H
