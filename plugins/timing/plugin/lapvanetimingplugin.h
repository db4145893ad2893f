#ifndef LAPVANETIMINGPLUGIN_H
#define LAPVANETIMINGPLUGIN_H

#include "controlserver.h"
#include "heaptrim.h"
#include "runhit.h"
#include "runrecords.h"
#include "smstimingcontrol.h"
#include "smstimingruntarget.h"
#include "timingpluginlink.h"
#include "timingsettingsstore.h"
#include "topresultslist.h"
#include "vexoplugininterface.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSettings>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>

class QTimer;
class RunStorageWriter;
class SettingsPage;
class VexoRun;

// The timing service's plug-in object: owns the runs in memory, drives their life on the bus
// and takes the decoder's passings. Lives in a thread of its own.
class LapvaneTimingPlugin : public VexoPluginInterface, public TimingPluginLink, public SmsTimingRunTarget
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VexoPluginInterface_iid)
    Q_INTERFACES(VexoPluginInterface)
public:
    LapvaneTimingPlugin();
    ~LapvaneTimingPlugin() override;

    QWidget *settingsWidget() override { return nullptr; }
    QWidget *mainWidget() override { return nullptr; }
    QString displayName() override { return tr("Хронометраж"); }
    QString moduleId() override { return m_moduleId; }
    QStringList sentEvents() override { return m_sentEvents; }
    QStringList receivedEvents() override { return m_receivedEvents; }

    // TimingPluginLink
    void emitPluginSignal(const QString &module, const QString &event, const QJsonObject &payload) override;
    void callPluginSlot(const QString &module, const QString &event, const QJsonObject &payload) override;
    void renameRunKey(int oldRunId, int newRunId) override;
    RunStorageWriter *createRunWriter(VexoRun *run) override;

    // Run lifecycle.
    VexoRun *createRun(const QString &runName, bool makeCurrent, int runId);
    void startRun(const QJsonObject &request) override;
    void onTimerTick();
    void clearRuns(int raceRunId);
    void clearArchivedRuns(int raceId);

    // A run's save has committed: its kept journal can go.
    void runSaveConfirmed(VexoRun *run);
    // Every line queued to the journals of the runs in memory is on stable storage.
    bool journalsWritten() const;

    // How long a "request_queue_start" of an automatic start waits for its "start_run".
    static const int AutoStartAnswerMs = 10000;

    // SmsTimingRunTarget
    bool hasCurrentRun() const override;
    int currentRunId() const override;
    int currentRunSmsRaceId() const override;
    bool currentRunFinished() const override;
    int carIdForTransponder(int transponderId) const override;
    void finishCurrentRun(qint64 timestamp) override;
    void closeCurrentRun() override;
    void insertHit(const QJsonObject &payload) override;
    void updateCurrentRunParams(const QJsonObject &params) override;

Q_SIGNALS:
    void transponderHitReceived(int transponderId, QDateTime passingTimestamp, int laneId);

private Q_SLOTS:
    void smsTimingControlMessage(QJsonObject jsonData);

public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) override;

private:
    using Handler = void (LapvaneTimingPlugin::*)(const QJsonObject &);

    void buildLists();
    void readSettings();
    void threadStarted();
    void threadFinished();
    void send(const QString &event, const QJsonObject &payload);
    void sendNextRunInfo();
    void sendLoadComplete();

    // Shift numbering.
    QDateTime shiftStart() const;
    void applyRunNumbering();

    // Runs leaving memory.
    void retireRun(VexoRun *run);
    void addWriter(RunStorageWriter *writer, VexoRun *run);
    bool holdsUnsavedData(const VexoRun *run) const;
    void keepJournalForSave(VexoRun *run);
    void dropKeptJournal(VexoRun *run);
    int freeRunId(int from) const;
    void takeRun(VexoRun *run);

    // Passing intake.
    static qint64 realPassingFloor();
    bool autoStartPending() const;
    void requestAutoStart(const QJsonArray &hits, qint64 earliest);
    void queueAck(VexoRun *run, qint64 journalLines, const QJsonArray &acks);
    // Passings held for an automatic start: acknowledged once the run they went to has
    // journaled them (run null: they went to no run, acknowledged at once).
    void acknowledgeStartHits(VexoRun *run, const QList<RunHit> &taken);
    void sendWrittenAcks();

    // Handlers of this area.
    void onStartRun(const QJsonObject &p);
    void onFinishRun(const QJsonObject &p);
    void onCloseRun(const QJsonObject &p);
    void onTransponderHit(const QJsonObject &p);
    void onDecoderState(const QJsonObject &p);
    void onInsertHit(const QJsonObject &p);
    void onNextRunName(const QJsonObject &p);
    void onUpdateDefaultPreparation(const QJsonObject &p);
    void onRunFinishParams(const QJsonObject &p);
    void onWriteComplete(const QJsonObject &p);
    void onRunIdUpdated(const QJsonObject &p);
    void onFileWriteFailed(const QJsonObject &p);
    void smsTimingStateChanged(QJsonObject data);
    void onNotYetHandled(const QJsonObject &p);
    void releaseWriter(RunStorageWriter *writer);
    void finishWriter(RunStorageWriter *writer, bool success, bool changesCleared);
    void settleWritersAtExit();

    // Settings application, top results, relays and printing of stored runs.
public:
    void applySettings(const QJsonObject &vals);
    void updateTopResults(const QJsonObject &update);
    QJsonArray mergeTopResults(const QJsonArray &list, const QJsonObject &update, qint64 periodStart);
    struct TopPeriodStarts
    {
        qint64 day;
        qint64 week;
        qint64 month;
    };
    static TopPeriodStarts topPeriodStarts(const QDateTime &now, const QTime &dayBegin);

private:
    void connectSettingsPage();
    void takeTrackConfigs(const QJsonArray &configs);
    bool mergeIntoTopResults(const QJsonObject &update);
    bool mergeIntoTopResults(const QJsonObject &update, const TopPeriodStarts &starts, bool active);
    void flushTopUpdates();
    TopPeriodStarts currentTopPeriodStarts();
    bool isActiveUpdate(const QJsonObject &update) const;
    void resetTopLists();
    void rekeyCurrentRun(int newRunId);
    void onSendSettingsDialogs(const QJsonObject &p);
    void onRefreshRunResults(const QJsonObject &p);
    void onTopResultsLoaded(const QJsonObject &p);
    void onTopResultsParams(const QJsonObject &p);
    void onTrackIdUpdated(const QJsonObject &p);
    void onPrintRun(const QJsonObject &p);
    // Print workers still alive: stopped and deleted with the plug-in, not left to a
    // deleteLater that the stopped plug-in thread never runs.
    QList<QPointer<QThread>> printWorkers;
    void preparePrint(class PrintPreprocessor *worker, int runId, const QMap<int, RunCar> &carsCopy,
                      const QJsonObject &topCopy);

public:
    // Cars list and journal recovery (journalrecovery.cpp).
    static bool cutTornLine(const QString &path);
    void recoverJournals();
    VexoRun *replayJournal(const QString &path);
    // A journal's passings go to the run this many at a time (0: each batch in one call).
    int replayHitPiece = 4096;
    void storeSavingJournals();
    static bool copyJournalVerified(const QString &path, const QString &copyDir);

private:
    void onCarsListChanged(const QJsonObject &p);
    VexoRun *runById(const QJsonObject &p, int defaultId) const;
    // Run edit commands (runeditcommands.cpp).
    void onAssignPoints(const QJsonObject &p);
    void onChangePilot(const QJsonObject &p);
    void onCommandRemoveFromRun(const QJsonObject &p);
    void onDeleteHit(const QJsonObject &p);
    void onRejectHit(const QJsonObject &p);
    void onUndeleteHit(const QJsonObject &p);
    void onUnrejectHit(const QJsonObject &p);
    void onMoveLap(const QJsonObject &p);
    void onPendingChangePilot(const QJsonObject &p);
    void onSwitchCar(const QJsonObject &p);
    void onUpdateResultsData(const QJsonObject &p);
    void onSetPenalty(const QJsonObject &p);
    void onUpdateComment(const QJsonObject &p);
    void onRebuildAndCleanRun(const QJsonObject &p);
    void onManualPit(const QJsonObject &p);
    void onCurrentRunFinishParams(const QJsonObject &p);
    void onSetRunName(const QJsonObject &p);
    void storeEditedRun(VexoRun *run, bool fullRestore, bool updateStats);
    bool writerAtWork(VexoRun *run) const;
    void startWaitingSave(VexoRun *run);
    void queueRefusedSave(RunStorageWriter *writer, const QJsonObject &p);
    // Race-wide and preset commands (racecommands.cpp).
    void onChangePilotTeam(const QJsonObject &p);
    void onRenameRaceCompetitor(const QJsonObject &p);
    void onUpdateTeamData(const QJsonObject &p);
    void onUpdateRaceParams(const QJsonObject &p);
    void onReplaceRunPreset(const QJsonObject &p);
    void onUpdateRunParams(const QJsonObject &p);
    void onSendIntervalsReport(const QJsonObject &p);
    void onCleanupRace(const QJsonObject &p);
    QList<VexoRun *> runsOfRace(int raceId) const;
    // Flags, start requests and remote commands (flagcommands.cpp).
    void onMakeStartSignals(const QJsonObject &p);
    void onRemoteCmd(const QJsonObject &p);
    void onRemoteControlData(const QJsonObject &p);
    void onRaceMode(const QJsonObject &p);
    void sendQueueStart(QJsonObject request);
    void finishFromRemote();
    // Archived runs, run log and numbering (archivedruns.cpp).
    void onLoadRunFromArchive(const QJsonObject &p);
    void onGetRunLog(const QJsonObject &p);
    void onGetActiveRunInfo(const QJsonObject &p);
    void readRunNumbering();
    void waitForWritersOf(int runId);

    ControlServer controlServer;
    VexoRun *currentRun = nullptr;
    qint32 timeDelta = 0;
    QMap<int, RunCar> cars;
    QMap<int, VexoRun *> runs;
    QJsonArray trackConfigs;
    bool smsTimingConnected = false;
    TimingSettingsValues settingsValues;
    qint32 raceModeRaceId = -1;
    qint32 topResultMinimalTime = 0;
    QJsonObject topResults;
    // topResults' day, week and month lists as merged, and the live update merged last.
    static constexpr const char *topListKeys[3] = {"topToday", "topWeek", "topMonth"};
    TopResultsList topLists[3];
    TopRunEntries topRun;
    // While a passing is taken, the results updates it makes wait here to be merged into the
    // best laps once they are on the bus.
    bool holdTopUpdates = false;
    struct PendingTopUpdate
    {
        QJsonObject update;
        TopPeriodStarts starts;
        bool active;
    };
    QVector<PendingTopUpdate> pendingTopUpdates;
    struct TopStartsCache
    {
        bool valid = false;
        qint64 from = 0;
        qint64 until = 0;
        QTime dayBegin;
        TopPeriodStarts starts{0, 0, 0};
    };
    TopStartsCache topStartsCache;
    RemoteBindings remoteBindings;
    QString trackId;
    QString m_moduleId = QStringLiteral("timing_plugin");
    QStringList m_sentEvents;
    QStringList m_receivedEvents;
    QMap<QString, Handler> handlers;
    QSqlDatabase readerDb;
    QDateTime lastRunStart;
    QSettings settings;
    QStringList settingsKeys;
    bool raceMode = false;
    qint64 nextRunId = 1;
    qint32 nextRunNum = 1;
    QThread pluginThread;
    QTimer *tickTimer = nullptr;
    HeapTrim heapTrim;
    SettingsPage *settingsPage = nullptr;
    QJsonObject runFinishParams;
    QJsonArray defaultPreparation;
    QString nextRunName;
    VexoRun *replayedRun = nullptr;
    QList<RunStorageWriter *> databaseWriters;
    QMap<RunStorageWriter *, VexoRun *> writerRuns;
    // A save asked for while a writer of the same run is at work: it starts once that writer
    // has reported back; saves asked for meanwhile join it.
    struct WaitingSave
    {
        bool fullRestore = false;
        bool updateStats = false;
        // A save that was to let go of the run afterwards (refused by its writer).
        bool release = false;
    };
    QHash<VexoRun *, WaitingSave> waitingSaves;

    SmsTimingControl smsControl;
    // Journals of closed runs, renamed out of the replay pattern, until their save commits.
    QMap<VexoRun *, QString> keptJournals;
    // Runs out of the map whose save could not start; never deleted unsaved.
    QList<VexoRun *> parkedRuns;
    // Automatic start asked for and not yet answered: passings meanwhile wait here, and
    // the batch that asked is kept unacknowledged until the run it starts has it on disk.
    qint64 autoStartRequestedAt = 0;
    QList<RunHit> pendingStartHits;
    QList<RunHit> askedStartHits;
    // Acknowledgements held until the journal line of their passings is in the file (a
    // crash before that must leave the passings with the decoder). Sent in arrival order.
    struct PendingAck
    {
        QPointer<VexoRun> run; // null: nothing journaled, or the run is gone (and flushed)
        qint64 journalLines = 0;
        QJsonArray acks;
    };
    QList<PendingAck> pendingAcks;
    // The object whose signal is being handled (a writer reporting "write_complete").
    QObject *eventSender = nullptr;
};

#endif // LAPVANETIMINGPLUGIN_H
