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

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

namespace {

const QStringList sentList{
    QStringLiteral("ack_transponder_hit"), QStringLiteral("active_run_info"), QStringLiteral("do_upload"),
    QStringLiteral("editing_run_mode"), FileWriteReport::event, QStringLiteral("intervals_report"), QStringLiteral("journal_error"),
    QStringLiteral("journal_restored"), QStringLiteral("make_start_signals"),
    QStringLiteral("new_run_started"), QStringLiteral("next_run_info"), QStringLiteral("print_results"),
    QStringLiteral("read_cars_list"), QStringLiteral("refresh_run_info"), QStringLiteral("refresh_run_results"),
    QStringLiteral("reload_top_results"), QStringLiteral("remove_competitors_from_run"),
    QStringLiteral("remove_laps_from_run"), QStringLiteral("request_queue_start"), QStringLiteral("run_closed"),
    QStringLiteral("run_from_archive_loaded"), QStringLiteral("run_id_updated"), QStringLiteral("run_log_loaded"),
    QStringLiteral("run_recovery_done"), QStringLiteral("run_saved_to_db"), QStringLiteral("run_updated"),
    QStringLiteral("runs_archive_update"), QStringLiteral("sms_timing_state"),
    QStringLiteral("start_decoder_server"), QStringLiteral("timing_params"), QStringLiteral("top_results_info"),
    QStringLiteral("write_sys_log")};

} // namespace

LapvaneTimingPlugin::LapvaneTimingPlugin()
    : VexoPluginInterface(nullptr)
    , settings(QString::fromLatin1(TimingSettingsStore::organisation),
               QString::fromLatin1(TimingSettingsStore::application))
    , smsControl(this)
{
    remoteBindings = TimingSettingsStore::defaultBindings();
    buildLists();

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
        StopSignals::install([this] {
            // The current run is closed and stored as the operator's close would; the stored
            // run's journal goes once its writer is done, at unload.
            QMetaObject::invokeMethod(this, [this] {
                if (currentRun)
                    onCloseRun(QJsonObject());
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            }, Qt::QueuedConnection);
        });
    }

    buildNum = 375;
    // Run logs are answered by address: the requesters' table is found here, in the main thread.
    RequesterRegistry::attach();
    setObjectName(QStringLiteral("Lapvane Race Event plugin"));

    settingsPage = new SettingsPage(nullptr);
    trackConfigs = settingsPage->trackConfigsJson();

    readSettings();
    connectSettingsPage();

    pluginThread.setObjectName(QStringLiteral("timing"));
    moveToThread(&pluginThread);
    connect(&pluginThread, &QThread::started, this, &LapvaneTimingPlugin::threadStarted, Qt::DirectConnection);
    connect(&pluginThread, &QThread::finished, this, &LapvaneTimingPlugin::threadFinished, Qt::DirectConnection);

    connect(this, &LapvaneTimingPlugin::transponderHitReceived, &controlServer,
            &ControlServer::transponderHitReceived, Qt::QueuedConnection);
    connect(&controlServer, &ControlServer::smsTimingState, this, &LapvaneTimingPlugin::smsTimingStateChanged,
            Qt::QueuedConnection);
    connect(&controlServer, &ControlServer::smsTimingControlMessage, this,
            &LapvaneTimingPlugin::smsTimingControlMessage, Qt::QueuedConnection);

    const SmsTimingSettings sms = SmsTimingSettings::read(settings);
    controlServer.setResourceIds(sms.resourceIds);
    controlServer.setSmsTimingClientKey(sms.clientKey);
    // The server thread has not started: a direct call makes the first connection use the URL.
    controlServer.setSmsTimingSocketUrl(settingsValues.smsTimingSocketUrl);

    pluginThread.start(QThread::InheritPriority);
    controlServer.start();
}

LapvaneTimingPlugin::~LapvaneTimingPlugin()
{
    StopSignals::uninstall();
    pluginThread.quit();
    pluginThread.wait();
    for (const QPointer<QThread> &worker : qAsConst(printWorkers)) {
        if (!worker)
            continue;
        worker->quit();
        worker->wait();
        delete worker.data();
    }
    printWorkers.clear();
    settleWritersAtExit();

    delete settingsPage;
    settingsPage = nullptr;

    qDebug() << "Runs in memory " << runs.size();
    clearArchivedRuns(-2);
    qDebug() << "Archive cleared";

    const QList<int> ids = runs.keys();
    for (int id : ids) {
        VexoRun *run = runs.value(id);
        // The plug-in thread has stopped: the writer's "write_complete" is never handled.
        if (RunStorageWriter *writer = run->saveToDatabase()) {
#ifdef LAPVANE_TIMING_STORAGE
            if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
                dbWriter->silent = true;
#endif
            addWriter(writer, run);
            continue;
        }
        // A live run's journal (still open, or kept after closing) is what the next start
        // replays; only a run without passings has nothing worth keeping.
        if (holdsUnsavedData(run))
            qWarning() << "timing: archived run" << run->runId << "has edits that could not be stored";
        if (!run->hasPassings())
            dropKeptJournal(run);
        keptJournals.remove(run);
        delete run;
    }
    runs.clear();
    // Runs whose save failed earlier get one more try.
    for (VexoRun *run : qAsConst(parkedRuns)) {
        if (RunStorageWriter *writer = run->saveToDatabase()) {
#ifdef LAPVANE_TIMING_STORAGE
            if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
                dbWriter->silent = true;
#endif
            addWriter(writer, run);
            continue;
        }
        if (holdsUnsavedData(run))
            qWarning() << "timing: run" << run->runId << "could not be stored before shutdown";
        keptJournals.remove(run);
        delete run;
    }
    parkedRuns.clear();
    qDebug() << "DbWriters running " << databaseWriters.size();
    for (RunStorageWriter *writer : qAsConst(databaseWriters)) {
        if (auto *thread = dynamic_cast<QThread *>(writer))
            thread->wait();
        VexoRun *run = writerRuns.value(writer, nullptr);
        if (run && writer->releaseRunAfterSave) {
            // Its "write_complete" will never be handled: the writer's own result decides.
            bool stored = false;
#ifdef LAPVANE_TIMING_STORAGE
            if (auto *dbWriter = dynamic_cast<DatabaseWriter *>(writer))
                stored = dbWriter->succeeded();
#endif
            if (stored)
                dropKeptJournal(run);
            keptJournals.remove(run);
            delete run;
        }
        delete writer;
    }
    databaseWriters.clear();
    writerRuns.clear();

    qDebug() << "Hits ref cntr: " << RunHit::liveCount();
    qDebug() << "Laps ref cntr: " << RunLap::liveCount();
    qDebug() << "Competitors ref cntr: " << RunCompetitor::liveCount();
    qDebug() << "Runs ref cntr: " << VexoRun::liveCount();
#ifdef LAPVANE_TIMING_STORAGE
    qDebug() << "DatabaseWriter ref cntr: " << DatabaseWriter::liveWriterCount();
#endif
}

// At exit, once the plug-in's thread has stopped: the writers at work are waited for and
// their outcome given to their runs here (what they queued to that thread never arrives), and a
// save that waited for one of them runs now and is waited for in turn. Only then are the last
// saves built, so none stores again what a writer at work stored or uses a run's provisional id.
void LapvaneTimingPlugin::settleWritersAtExit()
{
#ifdef LAPVANE_TIMING_STORAGE
    for (;;) {
        DatabaseWriter *writer = nullptr;
        for (RunStorageWriter *w : qAsConst(databaseWriters)) {
            if ((writer = dynamic_cast<DatabaseWriter *>(w)))
                break;
        }
        // Each round lets one writer go; a new one starts only for a waiting save, taken once.
        if (!writer)
            return;
        writer->handBackToRun();
        finishWriter(writer, writer->succeeded(), true);
    }
#endif
}

void LapvaneTimingPlugin::buildLists()
{
    m_sentEvents = sentList;

    const QList<QPair<QString, Handler>> table{
        {QStringLiteral("assign_points"), &LapvaneTimingPlugin::onAssignPoints},
        {QStringLiteral("cars_list_changed"), &LapvaneTimingPlugin::onCarsListChanged},
        {QStringLiteral("change_pilot"), &LapvaneTimingPlugin::onChangePilot},
        {QStringLiteral("change_pilot_team"), &LapvaneTimingPlugin::onChangePilotTeam},
        {QStringLiteral("cleanup_race"), &LapvaneTimingPlugin::onCleanupRace},
        {QStringLiteral("close_run"), &LapvaneTimingPlugin::onCloseRun},
        {QStringLiteral("command_remove_from_run"), &LapvaneTimingPlugin::onCommandRemoveFromRun},
        {QStringLiteral("current_run_finish_params"), &LapvaneTimingPlugin::onCurrentRunFinishParams},
        {QStringLiteral("decoder_state"), &LapvaneTimingPlugin::onDecoderState},
        {QStringLiteral("delete_hit"), &LapvaneTimingPlugin::onDeleteHit},
        {QStringLiteral("finish_run"), &LapvaneTimingPlugin::onFinishRun},
        {QStringLiteral("get_active_run_info"), &LapvaneTimingPlugin::onGetActiveRunInfo},
        {QStringLiteral("get_run_log"), &LapvaneTimingPlugin::onGetRunLog},
        {QStringLiteral("insert_hit"), &LapvaneTimingPlugin::onInsertHit},
        {QStringLiteral("load_run_from_archive"), &LapvaneTimingPlugin::onLoadRunFromArchive},
        {QStringLiteral("manual_pit"), &LapvaneTimingPlugin::onManualPit},
        {QStringLiteral("make_start_signals"), &LapvaneTimingPlugin::onMakeStartSignals},
        {QStringLiteral("move_lap"), &LapvaneTimingPlugin::onMoveLap},
        {QStringLiteral("next_run_name"), &LapvaneTimingPlugin::onNextRunName},
        {QStringLiteral("pending_change_pilot"), &LapvaneTimingPlugin::onPendingChangePilot},
        {QStringLiteral("print_run"), &LapvaneTimingPlugin::onPrintRun},
        {QStringLiteral("race_mode"), &LapvaneTimingPlugin::onRaceMode},
        {QStringLiteral("rebuild_and_clean_run"), &LapvaneTimingPlugin::onRebuildAndCleanRun},
        {QStringLiteral("refresh_run_results"), &LapvaneTimingPlugin::onRefreshRunResults},
        {QStringLiteral("reject_hit"), &LapvaneTimingPlugin::onRejectHit},
        {QStringLiteral("remote_cmd"), &LapvaneTimingPlugin::onRemoteCmd},
        {QStringLiteral("remote_control_data"), &LapvaneTimingPlugin::onRemoteControlData},
        {QStringLiteral("rename_race_competitor"), &LapvaneTimingPlugin::onRenameRaceCompetitor},
        {QStringLiteral("replace_run_preset"), &LapvaneTimingPlugin::onReplaceRunPreset},
        {QStringLiteral("run_finish_params"), &LapvaneTimingPlugin::onRunFinishParams},
        {QStringLiteral("run_id_updated"), &LapvaneTimingPlugin::onRunIdUpdated},
        {QStringLiteral("send_intervals_report"), &LapvaneTimingPlugin::onSendIntervalsReport},
        {QStringLiteral("send_settings_dialogs"), &LapvaneTimingPlugin::onSendSettingsDialogs},
        {QStringLiteral("set_penalty"), &LapvaneTimingPlugin::onSetPenalty},
        {QStringLiteral("set_run_name"), &LapvaneTimingPlugin::onSetRunName},
        {QStringLiteral("start_run"), &LapvaneTimingPlugin::onStartRun},
        {QStringLiteral("switch_car"), &LapvaneTimingPlugin::onSwitchCar},
        {QStringLiteral("top_results_loaded"), &LapvaneTimingPlugin::onTopResultsLoaded},
        {QStringLiteral("top_results_params"), &LapvaneTimingPlugin::onTopResultsParams},
        {QStringLiteral("track_id_updated"), &LapvaneTimingPlugin::onTrackIdUpdated},
        {QStringLiteral("transponder_hit"), &LapvaneTimingPlugin::onTransponderHit},
        {QStringLiteral("undelete_hit"), &LapvaneTimingPlugin::onUndeleteHit},
        {QStringLiteral("unreject_hit"), &LapvaneTimingPlugin::onUnrejectHit},
        {QStringLiteral("update_comment"), &LapvaneTimingPlugin::onUpdateComment},
        {QStringLiteral("update_default_preparation"), &LapvaneTimingPlugin::onUpdateDefaultPreparation},
        {QStringLiteral("update_race_params"), &LapvaneTimingPlugin::onUpdateRaceParams},
        {QStringLiteral("update_results_data"), &LapvaneTimingPlugin::onUpdateResultsData},
        {QStringLiteral("update_run_params"), &LapvaneTimingPlugin::onUpdateRunParams},
        {QStringLiteral("update_team_data"), &LapvaneTimingPlugin::onUpdateTeamData},
        {QStringLiteral("write_complete"), &LapvaneTimingPlugin::onWriteComplete},
    };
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
    const bool hasBindings = !settings.childKeys().isEmpty();
    settings.endGroup();
    if (hasBindings)
        remoteBindings = TimingSettingsStore::readBindings(settings);
}

void LapvaneTimingPlugin::threadStarted()
{
    readRunNumbering();
    lastRunStart = LapvaneClock::currentDateTime();
    tickTimer = new QTimer();
    tickTimer->setInterval(1000);
    connect(tickTimer, &QTimer::timeout, this, &LapvaneTimingPlugin::onTimerTick);
    tickTimer->start();
}

void LapvaneTimingPlugin::threadFinished()
{
    if (tickTimer) {
        tickTimer->stop();
        delete tickTimer;
        tickTimer = nullptr;
    }
    if (readerDb.isValid()) {
        const QString name = readerDb.connectionName();
        readerDb.close();
        readerDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

void LapvaneTimingPlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(m_moduleId, event, payload);
}

void LapvaneTimingPlugin::emitPluginSignal(const QString &module, const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(module, event, payload);
}

void LapvaneTimingPlugin::callPluginSlot(const QString &module, const QString &event, const QJsonObject &payload)
{
    pluginSlot(module, event, payload);
}

void LapvaneTimingPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    eventSender = sender();
    if (event == QLatin1String("load_complete")) {
        sendLoadComplete();
        return;
    }
    // From a run's writer only: the same event of other plug-ins passes by on the bus.
    if (event == QLatin1String(FileWriteReport::event)) {
#ifdef LAPVANE_TIMING_STORAGE
        if (module == DatabaseWriter::idModuleName())
            onFileWriteFailed(jsonData);
#endif
        return;
    }
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd()) {
        (this->*(it.value()))(jsonData);
        // The decoder's state comes every second, passings or not: no work of note.
        if (event != QLatin1String("decoder_state"))
            heapTrim.noteWork();
    }
}

void LapvaneTimingPlugin::sendLoadComplete()
{
    const QJsonArray configs = settingsPage ? settingsPage->trackConfigsJson() : QJsonArray();
    const QTime dayBegin = settingsValues.dayBeginTime;
    send(QStringLiteral("timing_params"),
         {{QStringLiteral("dayBeginTime"), dayBegin.isValid() ? dayBegin.msecsSinceStartOfDay() : 0},
          {QStringLiteral("trackConfigs"), configs},
          {QStringLiteral("skipUpload"), true},
          {QStringLiteral("nextRunNum"), nextRunNum}});
    send(QStringLiteral("read_cars_list"), QJsonObject());
    sendNextRunInfo();
}

void LapvaneTimingPlugin::sendNextRunInfo()
{
    send(QStringLiteral("next_run_info"), {{QStringLiteral("nextRunNum"), nextRunNum}});
}

void LapvaneTimingPlugin::renameRunKey(int oldRunId, int newRunId)
{
    // The run that asks has already taken its new id; another run under the old key stays.
    if (oldRunId == newRunId || !runs.contains(oldRunId) || runs.value(oldRunId)->runId != newRunId)
        return;
    VexoRun *run = runs.take(oldRunId);
    // Another run under the new id is moved to a free id, never dropped from memory unsaved.
    if (VexoRun *other = runs.value(newRunId, nullptr)) {
        if (other != run) {
            runs.remove(newRunId);
            const int freeId = freeRunId(qMax<qint64>(nextRunId, qint64(newRunId) + 1));
            other->runId = freeId;
            runs.insert(freeId, other);
            if (freeId >= nextRunId)
                nextRunId = qint64(freeId) + 1;
            qWarning() << "timing: run id" << newRunId << "taken by a stored run; the run there moves to" << freeId;
            send(QStringLiteral("run_id_updated"), other->runInfoJson(false));
        }
    }
    runs.insert(newRunId, run);
}

int LapvaneTimingPlugin::freeRunId(int from) const
{
    int id = qMax(from, 1);
    while (runs.contains(id))
        ++id;
    return id;
}

RunStorageWriter *LapvaneTimingPlugin::createRunWriter(VexoRun *run)
{
#ifdef LAPVANE_TIMING_STORAGE
    auto *writer = new DatabaseWriter(run);
    connect(writer, &DatabaseWriter::pluginSignal, this, &LapvaneTimingPlugin::pluginSlot);
    return writer;
#else
    Q_UNUSED(run)
    return nullptr;
#endif
}

void LapvaneTimingPlugin::releaseWriter(RunStorageWriter *writer)
{
    databaseWriters.removeAll(writer);
    writerRuns.remove(writer);
    if (auto *thread = dynamic_cast<QThread *>(writer)) {
        thread->quit();
        thread->wait();
    }
    delete writer;
}

// A writer has reported back (or, at shutdown, has finished): its run is let go or handed
// back to editing, and a save of the run asked for meanwhile starts.
void LapvaneTimingPlugin::finishWriter(RunStorageWriter *writer, bool success, bool changesCleared)
{
    VexoRun *run = writerRuns.value(writer, nullptr);
    if (run && success && run->runId >= nextRunId) {
        nextRunId = qint64(run->runId) + 1;
        if (currentRun && currentRun != run)
            rekeyCurrentRun(int(nextRunId));
    }
    if (run && writer->releaseRunAfterSave) {
        if (success) {
            const int id = run->runId;
            // A copy loaded again meanwhile under the same id is another run and stays.
            const bool reloaded = runs.contains(id) && runs.value(id) != run;
            takeRun(run);
            if (!reloaded)
                send(QStringLiteral("runs_cleared"), {{QStringLiteral("rmList"), QJsonArray{id}}});
            runSaveConfirmed(run);
            if (currentRun == run)
                currentRun = nullptr;
            waitingSaves.remove(run);
            delete run;
            run = nullptr;
        } else if (!runs.values().contains(run) && !parkedRuns.contains(run)) {
            qWarning() << "timing: run" << run->runId << "was not stored; kept with its journal";
            parkedRuns.append(run);
        }
    } else if (run) {
        if (success) {
            if (!changesCleared)
                run->clearUnsavedChanges();
            runSaveConfirmed(run);
        }
        run->saving = false;
        send(QStringLiteral("editing_run_mode"),
             {{QStringLiteral("runId"), run->runId}, {QStringLiteral("editEnabled"), true}});
    }
    releaseWriter(writer);
    if (run)
        startWaitingSave(run);
}

void LapvaneTimingPlugin::onWriteComplete(const QJsonObject &p)
{
    RunStorageWriter *writer = nullptr;
    for (RunStorageWriter *w : qAsConst(databaseWriters)) {
        if (eventSender && dynamic_cast<QObject *>(w) == eventSender)
            writer = w;
    }
    if (writer && p.value(RunStorageWriter::busyKey()).toBool()) {
        queueRefusedSave(writer, p);
        return;
    }
    // Only a confirmed save lets go of the run and of its journal.
    const bool success = p.value(QStringLiteral("success")).toBool(true);
    if (writer)
        finishWriter(writer, success, p.value(QStringLiteral("changesCleared")).toBool());
    if (!success) {
        qWarning() << "timing: storing run" << p.value(QStringLiteral("runId")).toInt() << "failed:"
                   << p.value(QStringLiteral("error")).toString();
        return;
    }
    if (p.value(QStringLiteral("updateStats")).toBool(true)) {
        send(QStringLiteral("runs_archive_update"), QJsonObject());
        send(QStringLiteral("run_saved_to_db"), QJsonObject());
    } else {
        send(QStringLiteral("do_upload"), QJsonObject());
    }
}

void LapvaneTimingPlugin::onRunIdUpdated(const QJsonObject &p)
{
    send(QStringLiteral("run_id_updated"), p);
}

void LapvaneTimingPlugin::onFileWriteFailed(const QJsonObject &p)
{
    // From a run's writer: the operator and the system log hear of it on the bus.
    send(FileWriteReport::event, p);
}

void LapvaneTimingPlugin::smsTimingStateChanged(QJsonObject data)
{
    smsTimingConnected = data.value(QStringLiteral("connected")).toBool(false);
    if (!settingsValues.smsTimingSocketUrl.contains(QLatin1String("localhost")))
        send(QStringLiteral("sms_timing_state"), data);
}

void LapvaneTimingPlugin::onNotYetHandled(const QJsonObject &p)
{
    Q_UNUSED(p)
}

void LapvaneTimingPlugin::onNextRunName(const QJsonObject &p)
{
    nextRunName = p.value(QStringLiteral("runName")).toString();
}

void LapvaneTimingPlugin::onUpdateDefaultPreparation(const QJsonObject &p)
{
    defaultPreparation = p.value(QStringLiteral("preparation")).toArray();
}

void LapvaneTimingPlugin::onRunFinishParams(const QJsonObject &p)
{
    runFinishParams = p;
}

void LapvaneTimingPlugin::onInsertHit(const QJsonObject &p)
{
    VexoRun *run = nullptr;
    const QJsonValue idValue = p.value(QStringLiteral("runId"));
    if (idValue.toString() == QLatin1String("current"))
        run = currentRun;
    else
        run = runs.value(idValue.toInt(-1), nullptr);
    if (!run)
        return;
    const QString flag = p.value(QStringLiteral("flag")).toString();
    int code = 0;
    if (flag == QLatin1String("WARMUP")) {
        code = RunLine::Warmup;
    } else if (flag == QLatin1String("GREEN")) {
        code = RunLine::Green;
    } else if (flag == QLatin1String("YELLOW")) {
        code = RunLine::Yellow;
    } else if (flag == QLatin1String("RED")) {
        code = RunLine::Red;
        if (p.value(QStringLiteral("doRestartIfNeeded")).toBool() && run->flagStatus() == 2)
            code = RunLine::Green;
    } else if (flag == QLatin1String("FINISH")) {
        code = RunLine::Finish;
        run->autoFinish = 0;
    } else {
        return;
    }
    const qint64 ts = p.value(QStringLiteral("timestamp")).toVariant().toLongLong();
    run->insertFlag(p.contains(QStringLiteral("timestamp")) ? ts : -1, code, 0);
    run->calculateResults(true, QList<int>(), code == RunLine::Finish);
}

// --- SMS-Timing control target -------------------------------------------------------------

void LapvaneTimingPlugin::smsTimingControlMessage(QJsonObject jsonData)
{
    smsControl.handleMessage(jsonData);
}

bool LapvaneTimingPlugin::hasCurrentRun() const
{
    return currentRun != nullptr;
}

int LapvaneTimingPlugin::currentRunId() const
{
    return currentRun ? currentRun->runId : -1;
}

int LapvaneTimingPlugin::currentRunSmsRaceId() const
{
    return currentRun ? currentRun->smsRaceId : -1;
}

bool LapvaneTimingPlugin::journalsWritten() const
{
    for (const VexoRun *run : runs) {
        if (run->journalLinesWritten() < run->journalLinesQueued())
            return false;
    }
    return !currentRun || currentRun->journalLinesWritten() >= currentRun->journalLinesQueued();
}

bool LapvaneTimingPlugin::currentRunFinished() const
{
    return currentRun && currentRun->state == VexoRun::FinishedState;
}

int LapvaneTimingPlugin::carIdForTransponder(int transponderId) const
{
    for (auto it = cars.constBegin(); it != cars.constEnd(); ++it) {
        if (it.value().transponderId == transponderId)
            return it.key();
    }
    return -1;
}

void LapvaneTimingPlugin::finishCurrentRun(qint64 timestamp)
{
    if (!currentRun || currentRun->state == VexoRun::FinishedState)
        return;
    currentRun->finishByHand(timestamp);
}

void LapvaneTimingPlugin::closeCurrentRun()
{
    onCloseRun(QJsonObject());
}

void LapvaneTimingPlugin::insertHit(const QJsonObject &payload)
{
    onInsertHit(payload);
}

void LapvaneTimingPlugin::updateCurrentRunParams(const QJsonObject &params)
{
    if (!currentRun)
        return;
    currentRun->updateRunParams(params);
}
