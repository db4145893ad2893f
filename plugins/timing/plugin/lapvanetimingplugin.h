#ifndef LAPVANETIMINGPLUGIN_H
#define LAPVANETIMINGPLUGIN_H

#include "archivedruns.h"
#include "controlserver.h"
#include "flagcommands.h"
#include "heaptrim.h"
#include "journalrecovery.h"
#include "passingintake.h"
#include "racecommands.h"
#include "runeditcommands.h"
#include "runhit.h"
#include "runlifecycle.h"
#include "runrecords.h"
#include "runstorage.h"
#include "smstimingcontrol.h"
#include "smstimingruntarget.h"
#include "timingbus.h"
#include "timingpluginlink.h"
#include "timingruns.h"
#include "timingsettingsstore.h"
#include "topresultslist.h"
#include "vexoplugininterface.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <functional>

class QTimer;
class RunStorageWriter;
class SettingsPage;
class VexoRun;

// The timing service's plug-in object: holds the runs in memory and wires the parts that drive
// them to the bus, in a thread of its own. The parts own their state and reach each other
// through the runs in memory and a few calls: passing intake, run lifecycle, storage (with
// journal recovery and archived runs), and the flag, race and run edit commands. The plug-in
// keeps the settings, the best laps and printing.
class LapvaneTimingPlugin : public VexoPluginInterface,
                            public TimingPluginLink,
                            public SmsTimingRunTarget,
                            private TimingBus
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
    static const int AutoStartAnswerMs = PassingIntake::AutoStartAnswerMs;

    // SmsTimingRunTarget
    bool hasCurrentRun() const override;
    int currentRunId() const override;
    int currentRunSmsRaceId() const override;
    qint64 currentRunNow() const override;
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
    using Handler = std::function<void(const QJsonObject &)>;

    void buildLists();
    void wireParts();
    void readSettings();
    void threadStarted();
    void threadFinished();
    // TimingBus
    void send(const QString &event, const QJsonObject &payload) override;
    void sendLoadComplete();
    void smsTimingStateChanged(QJsonObject data);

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
    void onSendSettingsDialogs(const QJsonObject &p);
    void onRefreshRunResults(const QJsonObject &p);
    void onTopResultsLoaded(const QJsonObject &p);
    void onTopResultsParams(const QJsonObject &p);
    void onPrintRun(const QJsonObject &p);
    void startPrint(const QJsonObject &p);
    // Prints asked for while an archived run's edit moves the records: they wait for the
    // records read again, or for printHoldMs when no answer comes.
    static constexpr int printHoldMs = 10000;
    QList<QJsonObject> heldPrints;
    bool topReloadAsked = false;
    void releaseHeldPrints();
    // Print workers still alive: stopped and deleted with the plug-in, not left to a
    // deleteLater that the stopped plug-in thread never runs.
    QList<QPointer<QThread>> printWorkers;
    void preparePrint(class PrintPreprocessor *worker, int runId, const QMap<int, RunCar> &carsCopy,
                      const QJsonObject &topCopy);

public:
    // Journal recovery (journalrecovery.cpp).
    static bool cutTornLine(const QString &path);
    void recoverJournals();
    VexoRun *replayJournal(const QString &path);
    void storeSavingJournals();
    static bool copyJournalVerified(const QString &path, const QString &copyDir);
    JournalRecovery &journalRecovery() { return recovery; }

private:
    ControlServer controlServer;
    QJsonArray trackConfigs;
    TimingSettingsValues settingsValues;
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
    QString m_moduleId = QStringLiteral("timing_plugin");
    QStringList m_sentEvents;
    QStringList m_receivedEvents;
    QMap<QString, Handler> handlers;
    QSettings settings;
    QStringList settingsKeys;
    QThread pluginThread;
    QTimer *tickTimer = nullptr;
    HeapTrim heapTrim;
    SettingsPage *settingsPage = nullptr;

    SmsTimingControl smsControl;
    // The object whose signal is being handled (a writer reporting "write_complete").
    QObject *eventSender = nullptr;

    // The runs in memory and the parts that own the rest, in the order they are made.
    TimingRuns track;
    RunStorage storage{track, *this};
    PassingIntake intake{track, *this, settingsValues, this};
    RunLifecycle lifecycle{track, *this, *this, storage, intake, settingsValues, trackConfigs, heapTrim};
    JournalRecovery recovery{track, *this, *this, storage, lifecycle, settings, trackConfigs};
    ArchivedRuns archivedRuns{track, *this, lifecycle, storage, topResults};
    FlagCommands flagCommands{track, *this, lifecycle, intake.defaultPreparation()};
    RaceCommands raceCommands{track, lifecycle};
    RunEditCommands runEditCommands{track, storage};
};

#endif // LAPVANETIMINGPLUGIN_H
