/*
 * Routes incoming events by name through a table of handlers filled in the constructor, and turns
 * the signals of the race tab into outgoing events. A click opens a tab or acts on the open one:
 * openRaceTab builds the form, wires it, announces it and then lets it choose a race, while
 * on_closeRace undoes this. The shared state is mTabOpen and mRaceForm, a guarded pointer that is
 * tested before use because the tab can vanish while an event is being handled. The last track
 * data and online status are kept here even without a tab, so a new form starts with them.
 */
#include "lapvaneraceplugin.h"

#include "safefile.h"

#include "racemanagerform.h"

#include <QJsonArray>

LapvaneRacePlugin::LapvaneRacePlugin(QObject *parent)
    : VexoPluginInterface(parent),
      mObjectNameText(tr("Race Manager plugin")),
      mDisplayName(tr("Управление гонкой")),
      mRegistration(this)
{
    buildNum = 212;
    fileNameKey = QStringLiteral("fileNameWin");
    setObjectName(mObjectNameText);
    mSentEvents = QStringList{
        "assign_points", "change_pilot", "change_pilot_team", "cleanup_race", "close_run", "close_tab",
        "editing_run_mode", "finish_run", "get_active_run_info", "get_run_log", "insert_tab",
        "load_run_from_archive", "manual_pit", "make_start_signals", "pending_change_pilot", "print_document",
        "print_results", "query_racer_from_database", "race_loaded", "race_mode", "read_cars_list",
        "reload_runs_archive", "remove_race", "remote_control_answer", "rename_race_competitor",
        "replace_competitor_in_run", "replace_competitors_in_run", "replace_run_preset", "send_intervals_report",
        "set_penalty", "start_run", "update_comment", "update_client_data", "update_race", "update_race_internal",
        "update_race_params", "update_results_data", "update_run_params", "update_team_data",
        FileWriteReport::event};
    // Naming an event here does not handle it: pluginSlot acts on entries of mDispatch, which are
    // filled separately below.
    mReceivedEvents = QStringList{
        "active_run_info", "cars_list_changed", "clicked", "database_racer_checkin", "intervals_report",
        "load_complete", "new_run_started", "online_service_status", "pending_change_pilot", "refresh_run_info",
        "refresh_run_results", "remote_control_data", "remote_race_loaded", "remove_competitors_from_run",
        "run_closed", "run_comments_list", "run_id_updated", "run_log_loaded", "run_recovery_done",
        "track_id_updated"};

    // Handlers of the tab, called only while a tab exists.
    using Handler = void (RaceManagerForm::*)(const QJsonObject &);
    const QList<QPair<QString, Handler>> tabHandlers = {
        {"refresh_run_info", &RaceManagerForm::refreshRunInfo},
        {"run_closed", &RaceManagerForm::runClosed},
        {"run_recovery_done", &RaceManagerForm::runRecoveryDone},
        {"refresh_run_results", &RaceManagerForm::refreshRunResults},
        {"run_id_updated", &RaceManagerForm::runIdUpdated},
        {"run_comments_list", &RaceManagerForm::runCommentsList},
        {"run_log_loaded", &RaceManagerForm::runLogLoaded},
        {"active_run_info", &RaceManagerForm::activeRunInfo},
        {"remote_race_loaded", &RaceManagerForm::remoteRaceLoaded},
        {"remote_control_data", &RaceManagerForm::remoteControlData},
        {"editing_run_mode", &RaceManagerForm::editingRunMode},
        {"cars_list_changed", &RaceManagerForm::carsListChanged},
        {"intervals_report", &RaceManagerForm::intervalsReport},
        {"remove_competitors_from_run", &RaceManagerForm::removeCompetitorsFromRun},
        {"new_run_started", &RaceManagerForm::newRunStarted},
        {"database_racer_checkin", &RaceManagerForm::databaseRacerCheckin},
    };
    for (const auto &h : tabHandlers) {
        // Copied by value into the lambda, which outlives the local list.
        const Handler handler = h.second;
        mDispatch.insert(h.first, [this, handler](const QJsonObject &payload) {
            // The pointer is read when the event arrives, not when the handler is stored, so the
            // call reaches whichever tab is open then and does nothing when there is none.
            if (mRaceForm)
                (mRaceForm.data()->*handler)(payload);
        });
    }
    mDispatch.insert(QStringLiteral("clicked"), [this](const QJsonObject &p) { onClicked(p); });
    mDispatch.insert(QStringLiteral("load_complete"), [this](const QJsonObject &) { onLoadComplete(); });
    mDispatch.insert(QStringLiteral("track_id_updated"), [this](const QJsonObject &p) {
        // Stored before the tab is looked at, because openRaceTab passes the last value on to the
        // form it creates.
        mTrackData = p;
        if (mRaceForm)
            mRaceForm->trackIdUpdated(p);
    });
    mDispatch.insert(QStringLiteral("online_service_status"), [this](const QJsonObject &p) {
        // A missing or non-boolean "enabled" counts as false. The value is kept for a form opened
        // later.
        mOnlineServiceEnabled = p.value(QStringLiteral("enabled")).toBool(false);
        if (mRaceForm)
            mRaceForm->setOnlineServiceEnabled(mOnlineServiceEnabled);
    });
}

LapvaneRacePlugin::~LapvaneRacePlugin()
{
    // A form with a parent is deleted by that parent, so deleting it here too would free it twice.
    // If it is already gone, the guarded pointer is null.
    if (mRaceForm && !mRaceForm->parent())
        delete mRaceForm.data();
}

void LapvaneRacePlugin::send(const QString &event, const QJsonObject &payload)
{
    emit pluginSignal(mModuleId, event, payload);
}

void LapvaneRacePlugin::pluginSlot(QString module, QString event, QJsonObject jsonData)
{
    // Dispatch goes by the event name alone. An event without an entry is dropped silently.
    Q_UNUSED(module)
    const auto it = mDispatch.constFind(event);
    if (it != mDispatch.constEnd())
        it.value()(jsonData);
}

void LapvaneRacePlugin::onClicked(const QJsonObject &payload)
{
    const QString key = payload.value(QStringLiteral("key")).toString();
    if (key == QLatin1String("new_race")) {
        // With a tab open, the click starts a new race inside it instead of creating a second
        // form.
        if (!mTabOpen)
            openRaceTab(true);
        else if (mRaceForm)
            mRaceForm->newRace(true);
    } else if (key == QLatin1String("load_race")) {
        bool opened = false;
        if (mTabOpen) {
            if (mRaceForm)
                opened = mRaceForm->openRace(false);
        } else {
            opened = openRaceTab(false);
        }
        // Both conditions are needed: a cancelled choice leaves opened false, and the form may
        // have been closed while openRace ran.
        if (opened && mRaceForm)
            send(QStringLiteral("get_active_run_info"), {{"raceId", double(mRaceForm->getRaceId())}});
    }
}

void LapvaneRacePlugin::onLoadComplete()
{
    if (!mRaceForm)
        return;
    // Repeats the announcement made by openRaceTab for a tab that exists before loading is
    // complete. The same address and caption are sent, so both places must change together.
    send(QStringLiteral("insert_tab"), {{"tabWidget", double(mTabAddress)}, {"tabCaption", mDisplayName},
                                        {"index", 0}, {"moduleName", mModuleId}});
    send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", double(mRaceForm->getRaceId())}});
}

bool LapvaneRacePlugin::openRaceTab(bool newRace)
{
    // Set before openRace, which can lead to on_closeRace through the signal connected below. Set
    // afterwards, it would overwrite the false written there and leave the flag claiming a tab
    // that is gone.
    mTabOpen = true;
    auto *form = new RaceManagerForm;
    mRaceForm = form;
    // The address travels through JSON as a double, which holds whole numbers exactly up to 2 to
    // the 53rd. It is stored apart from the pointer so that on_closeRace can still name the tab.
    mTabAddress = qint64(reinterpret_cast<quintptr>(form));
    form->setOnlineServiceEnabled(mOnlineServiceEnabled);
    form->setPlugin(this);
    form->trackIdUpdated(mTrackData);
    // Connected before openRace, so that a close during the choice of a race is not missed.
    connect(form, &RaceManagerForm::closeRace, this, &LapvaneRacePlugin::on_closeRace);
    connect(form, &RaceManagerForm::raceFormClosed, this, &LapvaneRacePlugin::on_raceFormClosed);
    send(QStringLiteral("insert_tab"), {{"tabWidget", double(mTabAddress)}, {"tabCaption", mDisplayName},
                                        {"index", 0}, {"moduleName", mModuleId}});
    connect(form, &RaceManagerForm::startRun, this, [this](const QJsonObject &o) { send(QStringLiteral("start_run"), o); });
    connect(form, &RaceManagerForm::closeRun, this, [this](const QJsonObject &o) { send(QStringLiteral("close_run"), o); });
    connect(form, &RaceManagerForm::updateRunParams, this,
            [this](const QJsonObject &o) { send(QStringLiteral("update_run_params"), o); });
    const bool opened = form->openRace(newRace);
    // A cancelled choice may already have closed the tab.
    if (opened && mRaceForm) {
        // From here on mRaceForm is used rather than the local form, which would dangle if the tab
        // had been deleted meanwhile.
        send(QStringLiteral("race_mode"), {{"isRaceMode", true}, {"raceId", double(mRaceForm->getRaceId())}});
        // A unique connection is refused if the same one already exists, so one print request
        // cannot be relayed twice.
        connect(mRaceForm->printPreprocessor(), &MainGui::PrintPreprocessor::printRun, this,
                &LapvaneRacePlugin::relayRunPrint, Qt::UniqueConnection);
        send(QStringLiteral("read_cars_list"), QJsonObject());
        send(QStringLiteral("send_intervals_report"), QJsonObject());
        mRaceForm->sendRemoteControlAnswer(QString());
    }
    return opened;
}

void LapvaneRacePlugin::on_closeRace(int raceId)
{
    // If a receiver deletes the tab during this call, mRaceForm turns null and the parent test
    // below is skipped.
    send(QStringLiteral("close_tab"), {{"tabWidget", double(mTabAddress)}, {"moduleName", mModuleId}});
    // Nobody took a tab that never made it into the main window; it goes here.
    if (mRaceForm && !mRaceForm->parent())
        mRaceForm->deleteLater();
    // deleteLater only queues the deletion, since the form may still be inside the signal that led
    // here. Clearing the pointer now makes events arriving before the deletion find no tab.
    mRaceForm = nullptr;
    mTabOpen = false;
    send(QStringLiteral("race_mode"), {{"isRaceMode", false}, {"raceId", raceId}});
    send(QStringLiteral("reload_runs_archive"), QJsonObject());
}

// A run printed from the race tab is one-sided and its laps carry no average lap time; the
// worker is the main window's, which adds both.
void LapvaneRacePlugin::relayRunPrint(QString module, QString event, QJsonObject payload)
{
    payload.remove(QStringLiteral("printBothSides"));
    for (const QString &key : {QStringLiteral("runResultsRace"), QStringLiteral("runResultsQual")}) {
        // Qt's JSON values are copies, so every change is written back level by level: lap into
        // laps, laps into row, row into rows, rows into payload. Leaving out one step loses the
        // change.
        QJsonArray rows = payload.value(key).toArray();
        for (int i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i).toObject();
            QJsonArray laps = row.value(QStringLiteral("lapsList")).toArray();
            for (int l = 0; l < laps.size(); ++l) {
                QJsonObject lap = laps.at(l).toObject();
                lap.remove(QStringLiteral("avgLapTime"));
                laps.replace(l, lap);
            }
            // A row without laps does not gain an empty list.
            if (row.contains(QStringLiteral("lapsList")))
                row.insert(QStringLiteral("lapsList"), laps);
            rows.replace(i, row);
        }
        // A payload that carries just runResultsQual does not gain an empty runResultsRace.
        if (payload.contains(key))
            payload.insert(key, rows);
    }
    // Goes out under the module name it came with, unlike send, which puts in mModuleId.
    emit pluginSignal(module, event, payload);
}

void LapvaneRacePlugin::on_raceFormClosed()
{
    // Clears just the pointer, so handlers that test it skip their work from now on.
    mRaceForm = nullptr;
}
