/*
 * Joins the parts of run timing into one plug-in: it takes events from the bus, hands each to the
 * part that handles it, and sends the parts' events out again. pluginSlot() finds the handler in a
 * table made by buildLists(), and the parts work on the same set of runs, track. The constructor
 * prepares everything in the creating thread, then moves the object to its own thread, where the
 * handlers and a one-second tick run. The destructor ends that thread first and only then settles
 * writers and stores what is left.
 */
#include "lapvanetimingplugin.h"

#include "crashdump.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcompetitor.h"
#include "runlap.h"
#include "requesterregistry.h"
#include "runstoragewriter.h"
#include "safefile.h"
#include "settingspage.h"
#include "smstimingsettings.h"
#include "stopsignals.h"
#include "vexorun.h"

#ifdef LAPVANE_TIMING_STORAGE
#include "databasewriter.h"
#endif

#include "operatornotice.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

namespace {

// Copied into m_sentEvents by buildLists(). A name may be both sent and received:
// "make_start_signals", "refresh_run_results" and "run_id_updated" are in the handler table as
// well.
const QStringList sentList{
    QStringLiteral("ack_transponder_hit"), QStringLiteral("active_run_info"), QStringLiteral("do_upload"),
    QStringLiteral("editing_run_mode"), FileWriteReport::event, QStringLiteral("intervals_report"), QStringLiteral("journal_error"),
    QStringLiteral("journal_restored"), QStringLiteral("make_start_signals"),
    QStringLiteral("new_run_started"), QStringLiteral("next_run_info"), QLatin1String(OperatorNotice::event),
    QStringLiteral("print_results"),
    QStringLiteral("read_cars_list"), QStringLiteral("refresh_run_info"), QStringLiteral("refresh_run_results"),
    QStringLiteral("reload_top_results"), QStringLiteral("remove_competitors_from_run"),
    QStringLiteral("remove_laps_from_run"), QStringLiteral("request_queue_start"), QStringLiteral("run_closed"),
    QStringLiteral("run_from_archive_loaded"), QStringLiteral("run_id_updated"), QStringLiteral("run_log_loaded"),
    QStringLiteral("run_recovery_done"), QStringLiteral("run_saved_to_db"), QStringLiteral("run_updated"),
    QStringLiteral("runs_archive_update"), QStringLiteral("sms_timing_state"),
    QStringLiteral("start_decoder_server"), QStringLiteral("timing_params"), QStringLiteral("top_results_info"),
    QStringLiteral("write_sys_log")};

// A handler of the table: one part's method for one event.
template <class Part>
std::function<void(const QJsonObject &)> handledBy(Part &part, void (Part::*method)(const QJsonObject &))
{
    // The handler keeps a reference to the part and not a copy, so the part must live as long as
    // the table. The method pointer is captured by value.
    return [&part, method](const QJsonObject &p) { (part.*method)(p); };
}

} // namespace

LapvaneTimingPlugin::LapvaneTimingPlugin()
    : VexoPluginInterface(nullptr)
    , settings(QString::fromLatin1(TimingSettingsStore::organisation),
               QString::fromLatin1(TimingSettingsStore::application))
    , smsControl(this)
{
    // The defaults go in first. readSettings() replaces them further down, but only when the
    // settings hold bindings of their own.
    flagCommands.setBindings(TimingSettingsStore::defaultBindings());
    // The table and the callbacks between the parts are complete before the thread starts, so no
    // event can meet a half-wired plug-in.
    buildLists();
    wireParts();

    using namespace TimingSettingsStore;
    settingsKeys = QStringList{
        QString::fromLatin1(minimalLapTimeKey), QString::fromLatin1(autostartTimeoutKey),
        QString::fromLatin1(makeAutoStartKey), QString::fromLatin1(closeRunAfterFinishAllKey),
        QString::fromLatin1(closeRunByTimeoutKey), QString::fromLatin1(closeRunTimeoutKey),
        QString::fromLatin1(dayBeginTimeKey), QString::fromLatin1(autoStartLaneKey),
        QString::fromLatin1(smsTimingSocketUrlKey), QString::fromLatin1(smsTimingResourceIdKey),
        QString::fromLatin1(remoteDbMinimalRunDurationKey)};

    // Before anything else that could crash.
    CrashDump::install(LapvanePaths::logsDir());
    // The plug-in is made in the main thread: a stop signal ends its event loop in order.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // The callback only queues the work. This object lives in the plug-in thread once it is
        // moved, so the close runs there, beside the other uses of the runs, and not where the
        // signal arrived.
        StopSignals::install([this] {
            // The current run is closed and stored as the operator's close would; the stored
            // run's journal goes once its writer is done, at unload.
            QMetaObject::invokeMethod(this, [this] {
                if (track.currentRun)
                    lifecycle.onCloseRun(QJsonObject());
                // Queued from inside the same call, after the close, so the application's event
                // loop is told to end only once the close of the run has been carried out.
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        });
    }

    buildNum = 375;
    // Run logs are answered by address: the requesters' table is found here, in the main thread.
    RequesterRegistry::attach();
    setObjectName(QStringLiteral("Lapvane Race Event plugin"));

    // Made without a parent: it stays in the creating thread when the plug-in moves away, and the
    // destructor has to delete it.
    settingsPage = new SettingsPage(nullptr);
    trackConfigs = settingsPage->trackConfigsJson();

    readSettings();
    connectSettingsPage();

    pluginThread.setObjectName(QStringLiteral("timing"));
    // moveToThread() must be called from the thread the object lives in, and it refuses an object
    // with a parent, which is why the base class gets nullptr.
    moveToThread(&pluginThread);
    // QThread emits both signals from the thread it runs. Direct connections make threadStarted()
    // finish before the event loop takes its first event. threadFinished() still runs after that
    // loop has stopped, when a queued call would no longer be delivered.
    connect(&pluginThread, &QThread::started, this, &LapvaneTimingPlugin::threadStarted, Qt::DirectConnection);
    connect(&pluginThread, &QThread::finished, this, &LapvaneTimingPlugin::threadFinished, Qt::DirectConnection);

    // Queued connections run each slot in the thread its receiver lives in, so the server's
    // signals are handled in the plug-in thread, one after another with the bus events.
    connect(this, &LapvaneTimingPlugin::transponderHitReceived, &controlServer,
            &ControlServer::transponderHitReceived, Qt::QueuedConnection);
    connect(&controlServer, &ControlServer::smsTimingState, this, &LapvaneTimingPlugin::smsTimingStateChanged,
            Qt::QueuedConnection);
    connect(&controlServer, &ControlServer::smsTimingControlMessage, this,
            &LapvaneTimingPlugin::smsTimingControlMessage, Qt::QueuedConnection);

    // The settings object is read here while no other thread of the plug-in is running yet.
    const SmsTimingSettings sms = SmsTimingSettings::read(settings);
    controlServer.setResourceIds(sms.resourceIds);
    controlServer.setSmsTimingClientKey(sms.clientKey);
    // The server thread has not started: a direct call makes the first connection use the URL.
    controlServer.setSmsTimingSocketUrl(settingsValues.smsTimingSocketUrl);

    // From here on slots can run in the plug-in thread at any moment, so whatever they read has to
    // be set above this line.
    pluginThread.start(QThread::InheritPriority);
    controlServer.start();
}

LapvaneTimingPlugin::~LapvaneTimingPlugin()
{
    // First of all, so that a stop signal cannot queue a close into an object that is being
    // destroyed.
    StopSignals::uninstall();
    // A read still waiting for another program's lock gives up.
    pluginThread.requestInterruption();
    pluginThread.quit();
    // After this wait the plug-in thread has run threadFinished() and is gone, so the runs can be
    // handled from this thread without a second one touching them. It must not be called from the
    // plug-in thread itself, which would wait for its own end.
    pluginThread.wait();
    // The QPointer turns null when a worker has already been deleted, and such an entry is
    // skipped. The others must have ended before the delete, since destroying a QThread that still
    // runs aborts the program.
    for (const QPointer<QThread> &worker : qAsConst(printWorkers)) {
        if (!worker)
            continue;
        worker->quit();
        worker->wait();
        delete worker.data();
    }
    printWorkers.clear();
    // Ahead of clearing and storing: a writer made earlier may still be busy with one of the runs
    // in memory.
    storage.settleWritersAtExit();

    delete settingsPage;
    settingsPage = nullptr;

    qDebug() << "Runs in memory " << track.runs.size();
    lifecycle.clearArchivedRuns(-2);
    qDebug() << "Archive cleared";

    storage.storeAllAtExit();

    // Logged after the last store, so a count above zero stands for objects still alive at this
    // point of the unload.
    qDebug() << "Hits ref cntr: " << RunHit::liveCount();
    qDebug() << "Laps ref cntr: " << RunLap::liveCount();
    qDebug() << "Competitors ref cntr: " << RunCompetitor::liveCount();
    qDebug() << "Runs ref cntr: " << VexoRun::liveCount();
#ifdef LAPVANE_TIMING_STORAGE
    qDebug() << "DatabaseWriter ref cntr: " << DatabaseWriter::liveWriterCount();
#endif
}

// One table feeds both the list of received events and the handlers, so a listed name cannot lack
// a handler. "load_complete" and the file write report are not in it, because pluginSlot() deals
// with them before it looks here.
void LapvaneTimingPlugin::buildLists()
{
    m_sentEvents = sentList;

    // "write_complete" has a lambda of its own because the storage also needs the object that sent
    // the event. The lambda reads eventSender when it is called, not when the table is built.
    const QList<QPair<QString, Handler>> table{
        {QStringLiteral("assign_points"), handledBy(runEditCommands, &RunEditCommands::onAssignPoints)},
        {QStringLiteral("cars_list_changed"), handledBy(recovery, &JournalRecovery::onCarsListChanged)},
        {QStringLiteral("change_pilot"), handledBy(runEditCommands, &RunEditCommands::onChangePilot)},
        {QStringLiteral("change_pilot_team"), handledBy(raceCommands, &RaceCommands::onChangePilotTeam)},
        {QStringLiteral("cleanup_race"), handledBy(raceCommands, &RaceCommands::onCleanupRace)},
        {QStringLiteral("close_run"), handledBy(lifecycle, &RunLifecycle::onCloseRun)},
        {QStringLiteral("command_remove_from_run"),
         handledBy(runEditCommands, &RunEditCommands::onCommandRemoveFromRun)},
        {QStringLiteral("current_run_finish_params"),
         handledBy(runEditCommands, &RunEditCommands::onCurrentRunFinishParams)},
        {QStringLiteral("decoder_state"), handledBy(intake, &PassingIntake::onDecoderState)},
        {QStringLiteral("delete_hit"), handledBy(runEditCommands, &RunEditCommands::onDeleteHit)},
        {QStringLiteral("finish_run"), handledBy(lifecycle, &RunLifecycle::onFinishRun)},
        {QStringLiteral("get_active_run_info"), handledBy(archivedRuns, &ArchivedRuns::onGetActiveRunInfo)},
        {QStringLiteral("get_run_log"), handledBy(archivedRuns, &ArchivedRuns::onGetRunLog)},
        {QStringLiteral("insert_hit"), handledBy(flagCommands, &FlagCommands::onInsertHit)},
        {QStringLiteral("load_run_from_archive"), handledBy(archivedRuns, &ArchivedRuns::onLoadRunFromArchive)},
        {QStringLiteral("manual_pit"), handledBy(runEditCommands, &RunEditCommands::onManualPit)},
        {QStringLiteral("make_start_signals"), handledBy(flagCommands, &FlagCommands::onMakeStartSignals)},
        {QStringLiteral("move_lap"), handledBy(runEditCommands, &RunEditCommands::onMoveLap)},
        {QStringLiteral("next_run_name"), handledBy(lifecycle, &RunLifecycle::onNextRunName)},
        {QStringLiteral("pending_change_pilot"), handledBy(runEditCommands, &RunEditCommands::onPendingChangePilot)},
        {QStringLiteral("print_run"), handledBy(*this, &LapvaneTimingPlugin::onPrintRun)},
        {QStringLiteral("race_mode"), handledBy(flagCommands, &FlagCommands::onRaceMode)},
        {QStringLiteral("rebuild_and_clean_run"), handledBy(runEditCommands, &RunEditCommands::onRebuildAndCleanRun)},
        {QStringLiteral("refresh_run_results"), handledBy(*this, &LapvaneTimingPlugin::onRefreshRunResults)},
        {QStringLiteral("reject_hit"), handledBy(runEditCommands, &RunEditCommands::onRejectHit)},
        {QStringLiteral("remote_cmd"), handledBy(flagCommands, &FlagCommands::onRemoteCmd)},
        {QStringLiteral("remote_control_data"), handledBy(flagCommands, &FlagCommands::onRemoteControlData)},
        {QStringLiteral("rename_race_competitor"), handledBy(raceCommands, &RaceCommands::onRenameRaceCompetitor)},
        {QStringLiteral("replace_run_preset"), handledBy(raceCommands, &RaceCommands::onReplaceRunPreset)},
        {QStringLiteral("run_finish_params"), handledBy(lifecycle, &RunLifecycle::onRunFinishParams)},
        {QStringLiteral("run_id_updated"), handledBy(storage, &RunStorage::onRunIdUpdated)},
        {QStringLiteral("send_intervals_report"), handledBy(raceCommands, &RaceCommands::onSendIntervalsReport)},
        {QStringLiteral("send_settings_dialogs"), handledBy(*this, &LapvaneTimingPlugin::onSendSettingsDialogs)},
        {QStringLiteral("set_penalty"), handledBy(runEditCommands, &RunEditCommands::onSetPenalty)},
        {QStringLiteral("set_run_name"), handledBy(runEditCommands, &RunEditCommands::onSetRunName)},
        {QStringLiteral("start_run"), handledBy(lifecycle, &RunLifecycle::onStartRun)},
        {QStringLiteral("switch_car"), handledBy(runEditCommands, &RunEditCommands::onSwitchCar)},
        {QStringLiteral("top_results_loaded"), handledBy(*this, &LapvaneTimingPlugin::onTopResultsLoaded)},
        {QStringLiteral("top_results_params"), handledBy(*this, &LapvaneTimingPlugin::onTopResultsParams)},
        {QStringLiteral("track_id_updated"), handledBy(flagCommands, &FlagCommands::onTrackIdUpdated)},
        {QStringLiteral("transponder_hit"), handledBy(intake, &PassingIntake::onTransponderHit)},
        {QStringLiteral("undelete_hit"), handledBy(runEditCommands, &RunEditCommands::onUndeleteHit)},
        {QStringLiteral("unreject_hit"), handledBy(runEditCommands, &RunEditCommands::onUnrejectHit)},
        {QStringLiteral("update_comment"), handledBy(runEditCommands, &RunEditCommands::onUpdateComment)},
        {QStringLiteral("update_default_preparation"), handledBy(intake, &PassingIntake::onUpdateDefaultPreparation)},
        {QStringLiteral("update_race_params"), handledBy(raceCommands, &RaceCommands::onUpdateRaceParams)},
        {QStringLiteral("update_results_data"), handledBy(runEditCommands, &RunEditCommands::onUpdateResultsData)},
        {QStringLiteral("update_run_params"), handledBy(raceCommands, &RaceCommands::onUpdateRunParams)},
        {QStringLiteral("update_team_data"), handledBy(raceCommands, &RaceCommands::onUpdateTeamData)},
        {QStringLiteral("write_complete"), [this](const QJsonObject &p) { storage.onWriteComplete(p, eventSender); }},
    };
    // Emptied first, so building the lists again would not leave the names in twice.
    m_receivedEvents.clear();
    handlers.clear();
    for (const auto &entry : table) {
        m_receivedEvents.append(entry.first);
        handlers.insert(entry.first, entry.second);
    }
}

void LapvaneTimingPlugin::readSettings()
{
    settingsValues = TimingSettingsValues::readFrom(settings);
    // A group holding keys replaces the defaults; an empty one keeps them.
    settings.beginGroup(QString::fromLatin1(TimingSettingsStore::remoteControllerGroup));
    // childKeys() gives the keys directly in the group, so keys in a deeper subgroup alone do not
    // count as bindings.
    const bool hasBindings = !settings.childKeys().isEmpty();
    // The group is closed before readBindings() gets the same settings object, otherwise any group
    // or key it opens would be looked up below this one.
    settings.endGroup();
    if (hasBindings)
        flagCommands.setBindings(TimingSettingsStore::readBindings(settings));
}

// Runs in the plug-in thread. The timer is made here and not in the constructor because a QTimer
// belongs to the thread that creates it and can be started and stopped only there.
void LapvaneTimingPlugin::threadStarted()
{
    lifecycle.threadStarted();
    tickTimer = new QTimer();
    tickTimer->setInterval(1000);
    connect(tickTimer, &QTimer::timeout, this, &LapvaneTimingPlugin::onTimerTick);
    tickTimer->start();
}

void LapvaneTimingPlugin::threadFinished()
{
    // Still in the plug-in thread, which is the timer's own. The null test covers an end without a
    // timer, and the reset keeps a second call harmless.
    if (tickTimer) {
        tickTimer->stop();
        delete tickTimer;
        tickTimer = nullptr;
    }
    lifecycle.threadFinished();
}

void LapvaneTimingPlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(m_moduleId, event, payload);
}

// Unlike send(), the event goes out under the module name the caller gives, not the plug-in's own.
void LapvaneTimingPlugin::emitPluginSignal(const QString &module, const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(module, event, payload);
}

// A plain call that runs in the caller's thread and does not pass through a signal. sender() is
// therefore null, unless the call is made from within a slot of this object that a signal started.
void LapvaneTimingPlugin::callPluginSlot(const QString &module, const QString &event, const QJsonObject &payload)
{
    pluginSlot(module, event, payload);
}

void LapvaneTimingPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // Taken at once, since sender() is valid only while the slot runs. The "write_complete"
    // handler passes it on, so the storage learns which writer has reported.
    eventSender = sender();
    if (event == QLatin1String("load_complete")) {
        sendLoadComplete();
        return;
    }
    // From a run's writer only: the same event of other plug-ins passes by on the bus.
    if (event == QLatin1String(FileWriteReport::event)) {
#ifdef LAPVANE_TIMING_STORAGE
        if (module == DatabaseWriter::idModuleName())
            storage.onFileWriteFailed(jsonData);
#endif
        // Returns in either case: a report from another module, or any report in a build without
        // storage, never reaches the table.
        return;
    }
    // An event that is not in the table is dropped silently, as the bus also carries events meant
    // for other plug-ins.
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd()) {
        it.value()(jsonData);
        // The decoder's state comes every second, passings or not: no work of note.
        if (event != QLatin1String("decoder_state"))
            heapTrim.noteWork();
    }
}

void LapvaneTimingPlugin::sendLoadComplete()
{
    // The configurations come from the settings page at the time of the call, not from the copy
    // made in the constructor.
    const QJsonArray configs = settingsPage ? settingsPage->trackConfigsJson() : QJsonArray();
    const QTime dayBegin = settingsValues.dayBeginTime;
    // The start of the day goes out as milliseconds since midnight: 06:30 gives 6.5 x 3600 x 1000
    // = 23400000. An invalid time counts as midnight, 0.
    send(QStringLiteral("timing_params"),
         {{QStringLiteral("dayBeginTime"), dayBegin.isValid() ? dayBegin.msecsSinceStartOfDay() : 0},
          {QStringLiteral("trackConfigs"), configs},
          {QStringLiteral("skipUpload"), true},
          {QStringLiteral("nextRunNum"), lifecycle.nextRunNum()}});
    // Left journals are replayed by the handler of the first "cars_list_changed", so the run that
    // was open comes back only after a cars list has arrived, not during this call.
    send(QStringLiteral("read_cars_list"), QJsonObject());
    lifecycle.sendNextRunInfo();
}

void LapvaneTimingPlugin::renameRunKey(int oldRunId, int newRunId)
{
    lifecycle.renameRunKey(oldRunId, newRunId);
}

// Returns nullptr in a build without LAPVANE_TIMING_STORAGE, so a caller must be ready to get no
// writer.
RunStorageWriter *LapvaneTimingPlugin::createRunWriter(VexoRun *run)
{
#ifdef LAPVANE_TIMING_STORAGE
    auto *writer = new DatabaseWriter(run);
    // Fixed when the writer is made: it is quiet only if the storage is retrying parked runs at
    // this moment.
    writer->quietFailure = storage.retryingParked();
    // The writer's events come straight into pluginSlot() with the writer as their sender, which
    // the handling of "write_complete" relies on.
    connect(writer, &DatabaseWriter::pluginSignal, this, &LapvaneTimingPlugin::pluginSlot);
    return writer;
#else
    Q_UNUSED(run)
    return nullptr;
#endif
}

void LapvaneTimingPlugin::smsTimingStateChanged(QJsonObject data)
{
    // The passing intake hears of each change, and a message without "connected" counts as
    // disconnected. The bus gets the state only when the socket URL does not contain "localhost".
    intake.setSmsTimingConnected(data.value(QStringLiteral("connected")).toBool(false));
    if (!settingsValues.smsTimingSocketUrl.contains(QLatin1String("localhost")))
        send(QStringLiteral("sms_timing_state"), data);
}

// --- SMS-Timing control target -------------------------------------------------------------

void LapvaneTimingPlugin::smsTimingControlMessage(QJsonObject jsonData)
{
    smsControl.handleMessage(jsonData);
}

bool LapvaneTimingPlugin::hasCurrentRun() const
{
    return track.currentRun != nullptr;
}

// Gives -1 when no run is current, the same value that stands for a missing id elsewhere.
int LapvaneTimingPlugin::currentRunId() const
{
    return track.currentRun ? track.currentRun->runId : -1;
}

int LapvaneTimingPlugin::currentRunSmsRaceId() const
{
    return track.currentRun ? track.currentRun->smsRaceId : -1;
}

qint64 LapvaneTimingPlugin::currentRunNow() const
{
    // A run has a clock of its own, so a time meant for the current run is taken from that clock.
    // The system time serves only when there is no run.
    return track.currentRun ? track.currentRun->clock.now() : LapvaneClock::currentMSecsSinceEpoch();
}

// Compares the lines handed to each journal with the lines written: 12 queued and 11 written gives
// false. Without any run the answer is true.
bool LapvaneTimingPlugin::journalsWritten() const
{
    for (const VexoRun *run : track.runs) {
        if (run->journalLinesWritten() < run->journalLinesQueued())
            return false;
    }
    // The current run is checked by itself too, so the answer holds even when it is not among the
    // runs in the map.
    return !track.currentRun || track.currentRun->journalLinesWritten() >= track.currentRun->journalLinesQueued();
}

bool LapvaneTimingPlugin::currentRunFinished() const
{
    return track.currentRun && track.currentRun->state == VexoRun::FinishedState;
}

int LapvaneTimingPlugin::carIdForTransponder(int transponderId) const
{
    // The first car that matches wins. Cars that came without a transponder hold -1, so -1 is not
    // an id to search for.
    for (auto it = track.cars.constBegin(); it != track.cars.constEnd(); ++it) {
        if (it.value().transponderId == transponderId)
            return it.key();
    }
    return -1;
}

void LapvaneTimingPlugin::finishCurrentRun(qint64 timestamp)
{
    // A run that is already finished is left alone, so a second finish cannot move the time of the
    // first.
    if (!track.currentRun || track.currentRun->state == VexoRun::FinishedState)
        return;
    track.currentRun->finishByHand(timestamp);
}

void LapvaneTimingPlugin::closeCurrentRun()
{
    lifecycle.onCloseRun(QJsonObject());
}

void LapvaneTimingPlugin::insertHit(const QJsonObject &payload)
{
    flagCommands.onInsertHit(payload);
}

void LapvaneTimingPlugin::updateCurrentRunParams(const QJsonObject &params)
{
    if (!track.currentRun)
        return;
    track.currentRun->updateRunParams(params);
}

// --- The parts -------------------------------------------------------------------------------

void LapvaneTimingPlugin::wireParts()
{
    // The parts reach each other through these callbacks instead of holding one another. Set in
    // the constructor, they are in place before an event or a tick can call them.
    storage.runStored = [this](VexoRun *run) { lifecycle.runStored(run); };
    storage.journalsFlushed = [this] { intake.sendWrittenAcks(); };
    storage.recordsChanged = [this] {
        // Set before the event goes out, because a receiver connected directly can answer while
        // send() is still running.
        topReloadAsked = true;
        send(QStringLiteral("reload_top_results"), QJsonObject());
    };
    // Dated in UTC: the feed shows the local time either way, and a local date here read the
    // time-zone data per passing.
    intake.feedControlServer = [this](const QList<RunHit> &batch) {
        for (const RunHit &hit : batch)
            emit transponderHitReceived(hit.transponderId, QDateTime::fromMSecsSinceEpoch(hit.timestamp, Qt::UTC),
                                        hit.laneId);
    };
    intake.closeCurrentRun = [this] { lifecycle.onCloseRun(QJsonObject()); };
    intake.holdTopUpdates = [this](bool hold) {
        // The flag is stored first, so when the hold ends flushTopUpdates() already finds it
        // lifted.
        holdTopUpdates = hold;
        if (!hold)
            flushTopUpdates();
    };
}

VexoRun *LapvaneTimingPlugin::createRun(const QString &runName, bool makeCurrent, int runId)
{
    return lifecycle.createRun(runName, makeCurrent, runId);
}

void LapvaneTimingPlugin::startRun(const QJsonObject &request)
{
    lifecycle.startRun(request);
}

// Called once a second in the plug-in thread. The lifecycle has its turn before the parked runs
// are retried, and a long step here delays the handling of passings, which share the thread.
void LapvaneTimingPlugin::onTimerTick()
{
    lifecycle.onTimerTick();
    storage.retryParkedRuns();
}

void LapvaneTimingPlugin::clearRuns(int raceRunId)
{
    lifecycle.clearRuns(raceRunId);
}

void LapvaneTimingPlugin::clearArchivedRuns(int raceId)
{
    lifecycle.clearArchivedRuns(raceId);
}

void LapvaneTimingPlugin::runSaveConfirmed(VexoRun *run)
{
    storage.runSaveConfirmed(run);
}

bool LapvaneTimingPlugin::cutTornLine(const QString &path)
{
    return JournalRecovery::cutTornLine(path);
}

bool LapvaneTimingPlugin::copyJournalVerified(const QString &path, const QString &copyDir)
{
    return JournalRecovery::copyJournalVerified(path, copyDir);
}

// Only rebuilds the run from the journal with the highest number. Making it the current run and
// filing it under its id is done afterwards by the handler of the cars list.
void LapvaneTimingPlugin::recoverJournals()
{
    recovery.recoverJournals();
}

// Gives nullptr when the file cannot be opened. Otherwise the caller gets a new run that is not
// yet among the runs in memory and that goes on writing to the same file.
VexoRun *LapvaneTimingPlugin::replayJournal(const QString &path)
{
    return recovery.replayJournal(path);
}

// A run that gets a writer is handed to the storage together with it. One that gets none is
// deleted again, and its journal stays on disk.
void LapvaneTimingPlugin::storeSavingJournals()
{
    recovery.storeSavingJournals();
}
