/*
 * Links the main window to the plug-in bus: an incoming event is looked up by name in a table
 * filled by the constructor and handed to the window, its status area or a handler here. Outgoing
 * events leave through pluginSignal, except those for the database plug-in, which use a signal
 * connected to that one object. The object is learnt from a signal it delivers, and until then its
 * events wait in a list. The window is created before the links to its print workers and lives as
 * long as the plug-in.
 */
#include "lapvanemainguiplugin.h"

#include "mainguiprintpreprocessor.h"
#include "mainwindow.h"
#include "mainwindowstatus.h"

#include "damagedfile.h"
#include "operatornotice.h"
#include "safefile.h"
#include <QDebug>

#include <utility>

namespace {
// Sender name on the events emitted here and also this plug-in's module id. MainWindow sends under
// the same text, so receivers see one sender for both.
const QString Module = QStringLiteral("gui_interface");
}

LapvaneMainGUIPlugin::LapvaneMainGUIPlugin()
    : m_moduleId(Module)
    , m_displayName(tr("Интерфейс"))
{
    // What receivedEvents() reports. Dispatch does not read this list: pluginSlot looks only into
    // the handler table below, so an event has an effect here only through an entry there.
    m_received = QStringList{
        "cars_list_changed", "close_tab", "db_login_status", "decoder_state", "diag_params", "editing_run_mode",
        "insert_tab", "intervals_report", "led_scoreboard_state", "new_run_started", "print_failed", "refresh_run_info",
        "refresh_run_results", "remove_competitors_from_run", "retranslators_state", "run_closed",
        "run_finish_params", "run_from_archive_loaded", "run_recovery_done", "run_updated", "runs_archive_list",
        "runs_cleared", "scoreboard_data", "server_status", "settings_dialog", "sms_timing_state", "socket_state",
        "startlight_present", "timing_params", "top_results_info", "track_id_updated", "update_race_internal",
        "update_received", FileWriteReport::event, DamagedFile::event, DamagedFile::tornEvent, OperatorNotice::event};
    // What sentEvents() reports. It names events of the window as well, such as insert_hit and
    // close_all, because MainWindow::send emits them through this plug-in's signal.
    m_sent = QStringList{
        "car_complain", "change_pilot", "clicked", "close_all", "close_run", "combine_run_competitors",
        "command_remove_from_run", "current_run_finish_params", "current_tab_changed", "delete_hit",
        "finish_run", "insert_hit", "load_run_from_archive", "manual_pit", "move_lap", "pending_change_pilot",
        "preparation_cleared", "print_results", "read_cars_list", "rebuild_and_clean_run", "reload_runs_archive",
        "remote_control_data", "scoreboard_brightness", "send_settings_dialogs", "set_run_name", "start_run",
        "startlight_brightness", "switch_car", "update_archive_run_name", "update_default_preparation",
        "update_results_data", "video_control", FileWriteReport::event};
    buildNum = 179;
    setObjectName(QStringLiteral("Lapvane main GUI plugin"));
    // Without a parent the window belongs to this plug-in, whose destructor deletes it. It gets a
    // pointer back so that it can emit on the bus.
    m_window = new MainWindow(nullptr, this);
    m_window->setDatabaseSender([this](const QString &event, const QJsonObject &payload) { sendToDatabase(event, payload); });
    // Built on the workers' threads, the events reach the bus queued in the GUI thread.
    connect(m_window->currentPrintWorker(), &MainGui::PrintPreprocessor::printRun, this, &VexoPluginInterface::pluginSignal);
    connect(m_window->archivePrintWorker(), &MainGui::PrintPreprocessor::printRun, this, &VexoPluginInterface::pluginSignal);

    // The window's own handlers, by event; "is_closing" and "server_status" also check the sender.
    const auto to = [this](void (MainWindow::*op)(const QJsonObject &)) {
        // The sender's module name is dropped here, so an event whose origin matters needs a
        // lambda of its own, as "server_status" has.
        return [this, op](const QString &, const QJsonObject &payload) { (m_window->*op)(payload); };
    };
    handlers.insert("refresh_run_info", to(&MainWindow::refreshRunInfo));
    handlers.insert("run_closed", [this](const QString &, const QJsonObject &) { m_window->currentRunClosed(); });
    handlers.insert("new_run_started", to(&MainWindow::newRunStarted));
    handlers.insert("run_updated", to(&MainWindow::runUpdated));
    handlers.insert("refresh_run_results", to(&MainWindow::refreshRunResults));
    handlers.insert("run_comments_list", to(&MainWindow::runCommentsList));
    handlers.insert("load_complete", [this](const QString &m, const QJsonObject &p) { onLoadComplete(m, p); });
    handlers.insert("top_results_info", to(&MainWindow::topResultsInfo));
    handlers.insert("is_closing", [this](const QString &m, const QJsonObject &p) { onIsClosing(m, p); });
    handlers.insert("runs_archive_update", [this](const QString &m, const QJsonObject &p) { onRunsArchiveUpdate(m, p); });
    handlers.insert("cars_list_changed", to(&MainWindow::carsListChanged));
    handlers.insert("runs_archive_list", to(&MainWindow::runsArchiveList));
    handlers.insert("startlight_present", [this](const QString &m, const QJsonObject &p) { onStartlightPresent(m, p); });
    handlers.insert("run_recovery_done", [this](const QString &, const QJsonObject &) { m_window->runRecoveryDone(); });
    handlers.insert("remove_competitors_from_run", to(&MainWindow::removeCompetitorsFromRun));
    handlers.insert("track_id_updated", to(&MainWindow::trackIdUpdated));
    handlers.insert("editing_run_mode", to(&MainWindow::editingRunMode));
    handlers.insert("timing_params", to(&MainWindow::updateTimingParams));
    handlers.insert("runs_cleared", to(&MainWindow::runsCleared));
    // Present means the JSON string "true" only. A JSON boolean true also reads as "true" through
    // QVariant but fails the isString test, so it counts as absent, as a missing key does.
    handlers.insert("decoder_state", [this](const QString &, const QJsonObject &p) {
        if (p.value("isPresent").toVariant().toString() == QLatin1String("true") && p.value("isPresent").isString())
            m_window->statusArea()->decoderPresent(p);
        else
            m_window->statusArea()->decoderAbsent(p);
    });
    // The status area's own handlers.
    const auto toStatus = [this](void (MainWindowStatus::*op)(const QJsonObject &)) {
        return [this, op](const QString &, const QJsonObject &payload) { (m_window->statusArea()->*op)(payload); };
    };
    handlers.insert("diag_params", toStatus(&MainWindowStatus::diagParams));
    handlers.insert("retranslators_state", toStatus(&MainWindowStatus::retranslatorsState));
    handlers.insert("led_scoreboard_state", toStatus(&MainWindowStatus::ledScoreboardState));
    handlers.insert("sms_timing_state", toStatus(&MainWindowStatus::smsTimingState));
    // A server_status event from a module other than online_server is dropped without a trace.
    handlers.insert("server_status", [this](const QString &m, const QJsonObject &p) {
        if (m == QLatin1String("online_server"))
            m_window->statusArea()->serverStatus(p);
    });
    handlers.insert("update_received", toStatus(&MainWindowStatus::updateReceived));
    // Three events end in fileTrouble, so the event's name goes along to tell them apart.
    handlers.insert(FileWriteReport::event, [this](const QString &, const QJsonObject &p) {
        m_window->statusArea()->fileTrouble(FileWriteReport::event, p);
    });
    handlers.insert(DamagedFile::event, [this](const QString &, const QJsonObject &p) {
        m_window->statusArea()->fileTrouble(DamagedFile::event, p);
    });
    handlers.insert(DamagedFile::tornEvent, [this](const QString &, const QJsonObject &p) {
        m_window->statusArea()->fileTrouble(DamagedFile::tornEvent, p);
    });
    handlers.insert(OperatorNotice::event, toStatus(&MainWindowStatus::operatorNotice));
    handlers.insert("print_failed", toStatus(&MainWindowStatus::printFailed));
    handlers.insert("update_race_internal", to(&MainWindow::updateRaceInternal));
    handlers.insert("intervals_report", to(&MainWindow::intervalsReport));
    handlers.insert("insert_tab", to(&MainWindow::insertPluginTab));
    handlers.insert("close_tab", to(&MainWindow::closePluginTab));
    // A page is placed by the plug-in that delivers it, known by its object as the database is.
    handlers.insert("settings_dialog", [this](const QString &, const QJsonObject &p) {
        // sender() still answers here because the handler runs inside pluginSlot. It is null when
        // the slot was called directly, and the page then goes on with an empty file name.
        const auto *from = qobject_cast<VexoPluginInterface *>(sender());
        m_window->receiveSettingsPage(p, from ? from->fileName : QString());
    });
    handlers.insert("db_login_status", [this](const QString &m, const QJsonObject &p) { m_window->processLoginStatus(m, p); });
}

LapvaneMainGUIPlugin::~LapvaneMainGUIPlugin()
{
    // Deleted in the body, while the members still exist: the window's destructor waits for the
    // print workers, whose signals are connected to this object.
    delete m_window;
}

QWidget *LapvaneMainGUIPlugin::mainWidget()
{
    return m_window;
}

// Entry point of the bus. The database is learnt before the event is handled, so requests that
// waited for it go out ahead of whatever the handler sends.
void LapvaneMainGUIPlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // A QPointer turns null when its object is destroyed, so a later database object can be learnt
    // in the same way.
    if (!m_database && module == QLatin1String("database_plugin"))
        learnDatabase();
    // An event with no entry is ignored.
    const auto it = handlers.constFind(event);
    if (it != handlers.constEnd())
        it.value()(module, jsonData);
}

void LapvaneMainGUIPlugin::learnDatabase()
{
    // Known by the object that delivers its events, not by the module name it writes. Its
    // answers to this plug-in come as direct calls without a sender; its broadcasts (the
    // settings page, the car list) come as signals.
    auto *database = qobject_cast<VexoPluginInterface *>(sender());
    // The sender must exist and must itself report the database's id. After a direct call there is
    // no sender, and learning is left to a later signal.
    if (!database || database->moduleId() != QLatin1String("database_plugin"))
        return;
    // Set before the waiting events are emitted, so an event sent meanwhile goes straight out and
    // does not land in the list.
    m_database = database;
    // UniqueConnection keeps a second connection to the same object from delivering each event
    // twice.
    connect(this, &LapvaneMainGUIPlugin::databaseSignal, database, &VexoPluginInterface::pluginSlot, Qt::UniqueConnection);
    // The list is emptied before the loop, so a receiver that causes another send cannot change
    // the list being walked.
    const auto waiting = std::exchange(m_waitingForDatabase, {});
    for (const auto &event : waiting)
        emit databaseSignal(Module, event.first, event.second);
}

// Sends at once when the database is known, otherwise queues. With a login and then another event
// waiting, a second login leaves the other event first and the new login last.
void LapvaneMainGUIPlugin::sendToDatabase(const QString &event, const QJsonObject &payload)
{
    if (m_database) {
        emit databaseSignal(Module, event, payload);
        return;
    }
    // Only the newest of an event waits: a second login replaces the first.
    for (int i = m_waitingForDatabase.size() - 1; i >= 0; --i) {
        // Walking from the end keeps the indexes still to be visited valid after a removal.
        if (m_waitingForDatabase.at(i).first == event)
            m_waitingForDatabase.removeAt(i);
    }
    m_waitingForDatabase.append({event, payload});
    // Only the event's name is logged, as the payload may carry the administrator's password.
    qWarning().noquote() << "main window:" << event << "waits: the database plug-in has not been heard from yet";
}

// Asks for the first data once loading is complete. runFinishParams is called for its effect,
// since its result is dropped, and the board gets the brightness the window holds.
void LapvaneMainGUIPlugin::onLoadComplete(const QString &, const QJsonObject &)
{
    emit pluginSignal(Module, QStringLiteral("read_cars_list"), QJsonObject());
    emit pluginSignal(Module, QStringLiteral("reload_runs_archive"), QJsonObject());
    m_window->runFinishParams(false);
    emit pluginSignal(Module, QStringLiteral("scoreboard_brightness"),
                      QJsonObject{{"brightValue", m_window->scoreboardBrightness}});
}

// Only the window's own closing counts. Nothing in this class clears the flag again, so archive
// updates after it request no list.
void LapvaneMainGUIPlugin::onIsClosing(const QString &module, const QJsonObject &)
{
    if (module == QLatin1String("gui_window"))
        closing = true;
}

// A run saved while the program closes can bring this event too, and a list requested then would
// come for a window about to go.
void LapvaneMainGUIPlugin::onRunsArchiveUpdate(const QString &, const QJsonObject &)
{
    if (!closing)
        emit pluginSignal(Module, QStringLiteral("reload_runs_archive"), QJsonObject());
}

// A start light that reports itself gets the slider's present value at once, without waiting for
// the operator to move it.
void LapvaneMainGUIPlugin::onStartlightPresent(const QString &, const QJsonObject &)
{
    const int value = m_window->startlightPresent();
    emit pluginSignal(Module, QStringLiteral("startlight_brightness"), QJsonObject{{"brightValue", value}});
}
