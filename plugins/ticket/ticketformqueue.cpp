// The desk form's run queue: adding runs, start times, seating, the timing service's run events,
// history, broadcasts and the state files of the queue, the history and the cashiers.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "damagedfile.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "lapvaneticketplugin.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "safefile.h"
#include "ticketprompts.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace {

// Line prefixes of runslist.state as loadRunsList reads it: a run line, then one line for each of
// its racers, each prefix followed by a JSON object.
const char *const runItemPrefix = "RUNITEM:";
const char *const competitorPrefix = "COMPETITOR:";
// The product, 86,400,000, is computed in int and still fits one.
constexpr int dayMs = 24 * 3600 * 1000;

qint64 nowSeconds()
{
    return LapvaneClock::currentMSecsSinceEpoch() / 1000;
}

} // namespace

QRunQueueListWidget *TicketPluginForm::runsList() const
{
    return ui->lwRunsList;
}

QRunQueueListWidget *TicketPluginForm::runsHistory() const
{
    return ui->lwRunsHistory;
}

// Null switches back to the form's own prompts. The choice is passed to the check-in list and to
// the runs already queued; runs added later get it in appendRuns.
void TicketPluginForm::setPrompts(TicketPrompts *prompts)
{
    m_prompts = prompts ? prompts : m_ownPrompts.get();
    m_checkInList.setPrompts(m_prompts);
    for (int i = 0; i < ui->lwRunsList->count(); ++i)
        ui->lwRunsList->runAt(i)->setPrompts(m_prompts);
}

RunContainerWidget *TicketPluginForm::queuedRun(const QString &guid) const
{
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        RunContainerWidget *run = ui->lwRunsList->runAt(i);
        if (run && run->runQueueGuid == guid)
            return run;
    }
    return nullptr;
}

// ---- adding, timing, seating ----

static qint64 runDuration(const RunContainerWidget *run, int defaultMinutes)
{
    // Seconds in both cases: finishMode 1 carries its own length in finishParam, other modes are
    // estimated by the default. With a default of 10 minutes a run of another mode counts as 600.
    return run->finishMode == 1 ? run->finishParam : static_cast<qint64>(defaultMinutes) * 60;
}

// Adds the batch in full before the times are recomputed and the queue is sent and saved, once for
// the whole batch. Returns the last run added, or null when count is below 1.
RunContainerWidget *TicketPluginForm::addRuns(int count, int minutes, qint64 start)
{
    RunContainerWidget *run = appendRuns(count, minutes, start);
    if (!run)
        return nullptr;
    ui->lwRunsList->clearSelection();
    updateQueueTimes();
    runQueueChanged();
    return run;
}

void TicketPluginForm::addRunsInSlices(int count, qint64 start)
{
    if (count < 1)
        return;
    m_runsToAdd.append({count, start});
    addRunsSlice();
}

void TicketPluginForm::addRunsSlice()
{
    // A run widget costs milliseconds on a busy machine: many runs are added a slice at a
    // time, the event loop (and the timing on it) served between slices.
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    // The !added test lets at least one run through per call, however short runSliceMs is, so a
    // waiting request makes progress with each slice.
    while (!m_runsToAdd.isEmpty() && (!added || slice.elapsed() < runSliceMs)) {
        // next refers into m_runsToAdd, so it must not be used after removeFirst(). A request of 3
        // runs from 1000 passes 1000 for its first run and 0 for the other two, which appendRuns
        // places after the last run.
        QPair<int, qint64> &next = m_runsToAdd.first();
        appendRuns(1, -1, next.second);
        // The later runs of the same request follow the one just added.
        next.second = 0;
        if (--next.first == 0)
            m_runsToAdd.removeFirst();
        added = true;
    }
    if (added) {
        ui->lwRunsList->clearSelection();
        updateQueueTimes();
        runQueueChanged();
    }
    if (!m_runsToAdd.isEmpty())
        QTimer::singleShot(0, this, &TicketPluginForm::addRunsSlice);
}

// Only builds the widgets: callers must follow with updateQueueTimes and runQueueChanged, as
// addRuns and addRunsSlice do. A minutes value of -1 stands for the default length, a start of 0
// for a place right after the last run.
RunContainerWidget *TicketPluginForm::appendRuns(int count, int minutes, qint64 start)
{
    if (count < 1)
        return nullptr;
    if (minutes == -1)
        minutes = defaultRunDuration;
    QRunQueueListWidget *list = ui->lwRunsList;
    if (start == 0) {
        const RunContainerWidget *last = list->count() > 0 ? list->runAt(list->count() - 1) : nullptr;
        // A last run starting at 1000 with a 120 s pause and a 600 s length puts the next one at
        // 1720; an empty queue starts now.
        start = last ? last->startTime + last->pauseTime + runDuration(last, defaultRunDuration) : nowSeconds();
    }
    RunContainerWidget *run = nullptr;
    for (int i = 0; i < count; ++i) {
        // Read before the new item exists: QListWidgetItem(list) appends itself and would then be
        // the last row, still without a widget.
        const RunContainerWidget *last = list->count() > 0 ? list->runAt(list->count() - 1) : nullptr;
        run = new RunContainerWidget;
        run->setPrompts(m_prompts);
        run->setCarsList(m_cars);
        run->runNum = last ? last->runNum + 1 : currentRunNum + 1;
        run->finishParam = minutes * 60;
        run->pauseTime = pauseDuration * 60;
        run->maxRacersInRun = maxInRunCount;
        if (fixedRunStartTimeInQueue) {
            run->startTime = start;
            start += run->pauseTime + runDuration(run, defaultRunDuration);
        }
        auto *item = new QListWidgetItem(list);
        list->setItemWidget(item, run);
        list->setCurrentItem(item);
        item->setSizeHint(QSize(0, run->height()));
        connectQueuedRun(run, item);
    }
    return run;
}

void TicketPluginForm::connectQueuedRun(RunContainerWidget *run, QListWidgetItem *item)
{
    connect(run, &RunContainerWidget::startRunClicked, this, &TicketPluginForm::startStopRun);
    connect(run, &RunContainerWidget::updateSize, this, [item](QSize size) { item->setSizeHint(QSize(0, size.height())); });
    connect(run, &RunContainerWidget::presetUpdated, this, [this](QJsonObject preset) {
        send(QStringLiteral("replace_run_preset"), preset);
        runQueueChanged();
    });
    connect(run, &RunContainerWidget::switchCar, this, [this](QJsonObject data) { send(QStringLiteral("switch_car"), data); });
    connect(run, &RunContainerWidget::runLockUpdated, this, [this] { runQueueChanged(); });
    connect(run, &RunContainerWidget::runParamsUpdated, this, [this](QJsonObject data) {
        send(QStringLiteral("update_run_params"), data);
        updateQueueTimes();
        runQueueChanged();
    });
}

// Works in two passes: the first finds the moment from which the queue counts and keeps the guids
// unique, the second lays the runs out from there. A given runGuid also marks that run as running
// and the others as not; an empty one leaves the flags alone.
void TicketPluginForm::updateQueueTimes(const QString &runGuid)
{
    QRunQueueListWidget *list = ui->lwRunsList;
    qint64 base = nowSeconds();
    QStringList seen;
    for (int i = 0; i < list->count(); ++i) {
        RunContainerWidget *run = list->runAt(i);
        // The first holder of a repeated guid keeps it and later ones get a new one; otherwise
        // lookups such as queuedRun, which stop at the first match, could not reach them.
        if (seen.contains(run->runQueueGuid))
            run->runQueueGuid = QUuid::createUuid().toString();
        seen.append(run->runQueueGuid);
        if (run->running && run->startTime != 0) {
            // The pause is taken off because the second pass hands setStartTime the end of the run
            // before, without a pause. currentRunStart is cleared so that the estimate below is
            // skipped for a run that is in the queue itself.
            base = run->startTime - run->pauseTime;
            currentRunStart = 0;
        }
    }
    // No queued run supplied the base, so the end of the current run is estimated. Now 1000 and a
    // default of 10 minutes give 1600; a timed run begun at 900 with finishParam 900 moves that to
    // 1800, while finishParam 600 would end at 1500 and leave 1600.
    if (currentRunStart > 0) {
        base += static_cast<qint64>(defaultRunDuration) * 60;
        if (currentFinishType == QLatin1String("finishByTime"))
            base = qMax(base, currentRunStart + currentFinishParam);
    }
    for (int i = 0; i < list->count(); ++i) {
        RunContainerWidget *run = list->runAt(i);
        if (!fixedRunStartTimeInQueue)
            run->setStartTime(base);
        run->setStartEnabled(i == 0);
        base = run->startTime + runDuration(run, defaultRunDuration);
        if (!runGuid.isEmpty())
            run->setRunning(run->runQueueGuid == runGuid);
    }
}

// Seats each registration in runCount runs, adding runs at the end as needed. firstRun is the row
// of a seat already counted, or negative for none; step is how far the search moves on after a
// seat, so 2 leaves a row between. On false the seats already given stay.
bool TicketPluginForm::seatRacersIntoRuns(const QJsonArray &registrations, int step, int firstRun)
{
    // Every new run is empty, so it takes a racer unless the run size is below one; the bound
    // keeps a refusing queue from growing without end.
    const int appendBound = registrations.size() * 60 + 10;
    int appended = 0;
    QHash<QString, int> positions;
    QRunQueueListWidget *list = ui->lwRunsList;
    for (const QJsonValue &v : registrations) {
        const QJsonObject registration = v.toObject();
        const QString uuid = registration.value(QStringLiteral("uuid")).toString();
        int count = registration.value(QStringLiteral("runCount")).toInt();
        if (firstRun >= 0)
            --count;
        if (!positions.contains(uuid))
            positions.insert(uuid, firstRun);
        // position is the row after which the search goes on, kept per uuid, so entries with the
        // same uuid continue instead of starting over. The reference holds because nothing is
        // inserted into the hash while it is in use.
        int &position = positions[uuid];
        int placed = 0;
        while (placed < count) {
            while (position + 1 >= list->count()) {
                if (++appended > appendBound) {
                    someError(tr("Не удалось рассадить участника: ни один заезд его не принимает"));
                    return false;
                }
                addRuns(1, -1, 0);
            }
            bool seated = false;
            for (int row = position + 1; row < list->count(); ++row) {
                RunContainerWidget *run = list->runAt(row);
                if (!run->canAddRacer(registration)) {
                    // Each refused row also moves position on, so it equals row - 1 when a seat is
                    // found. With step 2 from -1: a seat in row 0 makes position 1 and row 2 is
                    // tried next; if row 2 refuses, position is 2 and row 3 is tried.
                    ++position;
                    continue;
                }
                run->addCompetitor(registration, false);
                position += step;
                seated = true;
                break;
            }
            if (seated) {
                ++placed;
            } else {
                if (++appended > appendBound) {
                    someError(tr("Не удалось рассадить участника: ни один заезд его не принимает"));
                    return false;
                }
                addRuns(1, -1, 0);
            }
        }
    }
    return true;
}

// ---- starting and following the timing service ----

void TicketPluginForm::requestQueueStart(const QJsonObject &payload)
{
    // An empty queue passes the start straight on. Otherwise the head decides: if its state is
    // already running the request is ignored, and a head without racers is not started.
    QRunQueueListWidget *list = ui->lwRunsList;
    if (list->count() == 0) {
        send(QStringLiteral("start_run"), payload);
        return;
    }
    RunContainerWidget *head = list->runAt(0);
    if (head->runState == QLatin1String("running"))
        return;
    // The head is flagged as running but its state says otherwise, so it is closed first.
    // closeRun() may take it off the queue, so the count is read again and the old pointer is
    // replaced.
    if (head->running) {
        head->closeRun();
        if (list->count() == 0)
            return;
        head = list->runAt(0);
    }
    if (!head->competitors.isEmpty())
        head->startRun(payload);
}

void TicketPluginForm::startStopRun(QJsonObject jsonData)
{
    if (!plugin)
        return;
    if (jsonData.value(QStringLiteral("command")).toString() != QLatin1String("close_run")) {
        send(QStringLiteral("start_run"), jsonData);
        return;
    }
    send(QStringLiteral("close_run"), jsonData);
    // The timing service answers "run_closed" during the send; move the run only if it did not.
    const QString guid = jsonData.value(QStringLiteral("runQueueGuid")).toString();
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        RunContainerWidget *run = ui->lwRunsList->runAt(i);
        if (run->runQueueGuid == guid) {
            // runInfo() is read before the removal takes the widget away. If runClosed already
            // moved the run during the send, no row matches the guid and the history gets no
            // second copy.
            addHistoryRun(run->runInfo());
            removeQueuedItem(ui->lwRunsList->item(i));
            break;
        }
    }
    updateQueueTimes();
    runQueueChanged();
}

// The widget is fetched while the item is still in the list, as it cannot be looked up afterwards.
// It is deleted later, not at once, because this can run inside a signal from that very widget, as
// in startStopRun.
void TicketPluginForm::removeQueuedItem(QListWidgetItem *item)
{
    QWidget *widget = ui->lwRunsList->itemWidget(item);
    delete ui->lwRunsList->takeItem(ui->lwRunsList->row(item));
    if (widget)
        widget->deleteLater();
}

void TicketPluginForm::newRunStarted(const QJsonObject &payload)
{
    currentRunNum = payload.value(QStringLiteral("runNum")).toInt(0);
    currentRunStart = nowSeconds();
    // finishType is a number here but a string in refreshRunInfo; this maps it to the strings that
    // updateQueueTimes compares. An unlisted number leaves the earlier type in place.
    switch (payload.value(QStringLiteral("finishType")).toInt(-1)) {
    case 0:
        currentFinishType = QStringLiteral("finishNone");
        break;
    case 1:
        currentFinishType = QStringLiteral("finishByTime");
        break;
    case 2:
        currentFinishType = QStringLiteral("finishByLaps");
        break;
    default:
        break;
    }
    currentFinishParam = payload.value(QStringLiteral("finishParam")).toInt();
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    if (RunContainerWidget *run = guid.isEmpty() ? nullptr : queuedRun(guid)) {
        // Set before updateQueueTimes, which takes its base from a run that is running with a
        // non-zero startTime.
        if (!fixedRunStartTimeInQueue)
            run->startTime = currentRunStart;
        run->setRunName(payload.value(QStringLiteral("runName")).toString());
        run->setRunning(true);
    }
    updateQueueTimes(guid);
    runQueueChanged();
}

void TicketPluginForm::refreshRunInfo(const QJsonObject &payload)
{
    currentRunNum = payload.value(QStringLiteral("runNum")).toInt();
    // Milliseconds since the epoch do not fit an int, and toInt() would give 0 for them, so the
    // value goes through double.
    const qint64 startMs = static_cast<qint64>(payload.value(QStringLiteral("runStartTs")).toDouble());
    currentRunStart = startMs / 1000;
    currentFinishParam = payload.value(QStringLiteral("finishParam")).toInt();
    currentFinishType = payload.value(QStringLiteral("finishType")).toString();
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    if (m_firstRunInfo) {
        m_firstRunInfo = false;
        updateQueueTimes(guid);
        runQueueChanged();
    }
    if (guid.isEmpty())
        return;
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        RunContainerWidget *run = ui->lwRunsList->runAt(i);
        if (run->runQueueGuid != guid)
            continue;
        run->runNum = payload.value(QStringLiteral("runNum")).toInt();
        run->runId = payload.value(QStringLiteral("runId")).toInt(-1);
        const QString name = payload.value(QStringLiteral("runName")).toString();
        if (name != run->runNameText)
            run->setRunName(name);
        run->setRunState(payload.value(QStringLiteral("runState")).toString());
        if (!fixedRunStartTimeInQueue)
            run->startTime = startMs != 0 ? startMs / 1000 : nowSeconds();
    }
}

void TicketPluginForm::refreshRunResults(const QJsonObject &payload)
{
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    if (RunContainerWidget *run = guid.isEmpty() ? nullptr : queuedRun(guid))
        run->updateCompetitorStates(payload.value(QStringLiteral("results")).toArray());
}

// Resets the data of the current run even without a guid, and moves a matching queued run to the
// history. Times are not recomputed here; startStopRun does that after its send, and nextRunInfo
// when it is called.
void TicketPluginForm::runClosed(const QJsonObject &payload)
{
    currentRunStart = 0;
    currentFinishParam = 0;
    currentFinishType.clear();
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    for (int i = 0; !guid.isEmpty() && i < ui->lwRunsList->count(); ++i) {
        RunContainerWidget *run = ui->lwRunsList->runAt(i);
        if (run->runQueueGuid == guid) {
            addHistoryRun(run->runInfo());
            removeQueuedItem(ui->lwRunsList->item(i));
            // A closed run is kept at once: a crash must not lose it.
            saveState(true);
            break;
        }
    }
}

void TicketPluginForm::nextRunInfo(int nextRunNum)
{
    // appendRuns numbers the first run of an empty queue currentRunNum + 1, so one less is stored:
    // a next number of 8 is kept as 7 and the new run gets 8.
    currentRunNum = nextRunNum > 0 ? nextRunNum - 1 : nextRunNum;
    updateQueueTimes();
    runQueueChanged();
}

void TicketPluginForm::preparationCleared(const QJsonArray &clearList)
{
    m_checkInList.clearCarAssignments(clearList);
    if (clearList.isEmpty())
        return;
    for (const QJsonValue &v : clearList) {
        const QString racer = v.toObject().value(QStringLiteral("racerGuid")).toString();
        // A racer can sit in several runs, so the whole queue is searched for each entry.
        for (int i = 0; i < ui->lwRunsList->count(); ++i) {
            RunContainerWidget *run = ui->lwRunsList->runAt(i);
            for (QueueCompetitor &c : run->competitors) {
                if (c.json.value(QStringLiteral("uuid")).toString() == racer) {
                    c.json.insert(QStringLiteral("carId"), -1);
                    c.json.insert(QStringLiteral("carNum"), QString());
                }
            }
            run->update();
        }
    }
}

// ---- history, deleting, broadcast ----

void TicketPluginForm::addHistoryRun(const QJsonObject &runInfo)
{
    if (runInfo.value(QStringLiteral("runCompetitors")).toObject().isEmpty())
        return;
    QRunQueueListWidget *history = ui->lwRunsHistory;
    auto *run = new RunContainerWidget;
    run->historyRun = true;
    run->lockButtonWidget()->hide();
    run->startButtonWidget()->hide();
    run->loadHistoryRecord(runInfo);
    // Set after the record is loaded, so the loaded data cannot leave the run locked.
    run->runLocked = false;
    auto *item = new QListWidgetItem;
    // The newest run goes on top. The item is made without a parent list, which would have
    // appended it, and the trimming below drops runs from the bottom.
    history->insertItem(0, item);
    history->setItemWidget(item, run);
    history->setCurrentItem(item);
    item->setSizeHint(QSize(0, run->height()));
    connect(run, &RunContainerWidget::updateSize, this, [item](QSize size) { item->setSizeHint(QSize(0, size.height())); });
    while (history->count() > maxHistoryRuns) {
        QListWidgetItem *last = history->item(history->count() - 1);
        QWidget *widget = history->itemWidget(last);
        delete history->takeItem(history->count() - 1);
        if (widget)
            widget->deleteLater();
    }
}

// Looks at the registrations, their kids and the queued runs, not at the history. A run being
// deleted must already be out of the queue, or it would count as a holder of its own codes.
bool TicketPluginForm::pinHeldElsewhere(const QString &code) const
{
    for (const CheckInItem *r : m_checkInList.records()) {
        if (r->pinCodes.contains(code))
            return true;
        for (const CheckInItem *kid : r->subItems) {
            if (kid->pinCodes.contains(code))
                return true;
        }
    }
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        for (const QueueCompetitor &c : ui->lwRunsList->runAt(i)->competitors) {
            for (const QJsonValue &v : c.json.value(QStringLiteral("pinCodes")).toArray()) {
                if (v.toString() == code)
                    return true;
            }
        }
    }
    return false;
}

// Running runs are skipped, and empty ones go without a question or a history record. One yes
// covers the rest of the items; a no skips that run only, and the next one asks again.
void TicketPluginForm::deleteRuns(const QList<QListWidgetItem *> &items, bool skipConfirm)
{
    bool confirmed = skipConfirm;
    for (QListWidgetItem *item : items) {
        auto *run = qobject_cast<RunContainerWidget *>(ui->lwRunsList->itemWidget(item));
        if (!run || run->running)
            continue;
        if (run->competitors.isEmpty()) {
            removeQueuedItem(item);
            continue;
        }
        if (!confirmed && !m_prompts->askYesNo(this, tr("Подтверждение"), tr("Точно удалить?")))
            continue;
        confirmed = true;
        addHistoryRun(run->runInfo());
        QStringList codes;
        for (const QueueCompetitor &c : run->competitors) {
            for (const QJsonValue &v : c.json.value(QStringLiteral("pinCodes")).toArray())
                codes.append(v.toString());
        }
        removeQueuedItem(item);
        // Done after the run has left the queue, for the sake of pinHeldElsewhere. loadRunsList
        // adds a code once per seat, so it can stand in usedPinCodes several times, and removeAll
        // takes them all.
        for (const QString &code : qAsConst(codes)) {
            if (!pinHeldElsewhere(code))
                usedPinCodes.removeAll(code);
        }
    }
    updateQueueTimes();
    runQueueChanged();
}

QJsonObject TicketPluginForm::runQueueJson() const
{
    QJsonObject queue;
    QJsonArray pending;
    for (int i = 0; i < ui->lwRunsList->count(); ++i) {
        const QJsonObject info = ui->lwRunsList->runAt(i)->runInfo();
        if (i == 0)
            queue.insert(QStringLiteral("currentRun"), info);
        else
            pending.append(info);
    }
    queue.insert(QStringLiteral("pendingRuns"), pending);
    return queue;
}

QJsonObject TicketPluginForm::runHistoryJson() const
{
    QJsonArray history;
    for (int i = 0; i < ui->lwRunsHistory->count(); ++i) {
        QJsonObject info = ui->lwRunsHistory->runAt(i)->runInfo();
        info.insert(QStringLiteral("runIndex"), i);
        history.append(info);
    }
    return {{"runHistoryList", history}};
}

QJsonObject TicketPluginForm::runQueueUpdate(bool forceReload) const
{
    QJsonObject answer{{"request", "runQueueUpdate"}, {"runQueue", runQueueJson()}, {"runHistory", runHistoryJson()}};
    if (forceReload)
        answer.insert(QStringLiteral("forceReload"), true);
    return answer;
}

// The local answer goes out in either mode, while the remote one is held back in race mode. With
// no plugin nothing is sent, but the state is still saved.
void TicketPluginForm::runQueueChanged(const QString &sinkId, bool forceReload)
{
    if (plugin) {
        const QJsonObject answer = runQueueUpdate(forceReload);
        if (!isRaceMode) {
            QJsonObject envelope{{"req_answ", answer}};
            if (!sinkId.isEmpty())
                envelope.insert(QStringLiteral("sinkId"), sinkId);
            send(QStringLiteral("remote_control_answer"), envelope);
        }
        send(QStringLiteral("local_request_answer"), answer);
    }
    saveState(false);
}

// ---- state files ----

void TicketPluginForm::saveState(bool full)
{
    m_stateFiles.save(full);
}

void TicketPluginForm::writeDeskState()
{
    m_checkInList.saveState();
    QByteArray queue;
    {
        QBuffer buffer(&queue);
        buffer.open(QIODevice::WriteOnly);
        for (int i = 0; i < ui->lwRunsList->count(); ++i)
            ui->lwRunsList->runAt(i)->saveState(&buffer);
    }
    m_stateFiles.write(QStringLiteral("runslist.state"), queue);
    // The history and the cashiers are written with every save: written only at shutdown, a
    // crash would lose the day's closed runs and logins.
    QJsonArray history;
    for (int i = 0; i < ui->lwRunsHistory->count(); ++i)
        history.append(ui->lwRunsHistory->runAt(i)->runInfo());
    m_stateFiles.write(QStringLiteral("runshistory.state"), QJsonDocument(history).toJson(QJsonDocument::Indented));
    m_stateFiles.write(QLatin1String(CashierRegistry::stateFileName), operators.stateFileContent());
}

void TicketPluginForm::loadState()
{
    // loadRunsList adds runs through addRuns, which asks for a save after each one while the files
    // are only partly read; setLoading marks that span for m_stateFiles. The times are recomputed
    // and the queue sent again at the end, with everything in place.
    m_stateFiles.setLoading(true);
    m_checkInList.loadState();
    m_regHistory.loadState();
    loadRunsList();
    loadRunsHistory();
    loadOperators();
    m_stateFiles.setLoading(false);
    updateQueueTimes();
    runQueueChanged();
}

void TicketPluginForm::loadRunsList()
{
    QFile file(DeskStateFiles::path(QStringLiteral("runslist.state")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    RunContainerWidget *filling = nullptr;
    int runs = 0;
    int unreadable = 0;
    // Racer lines attach to the last run line read. After a broken run line filling is null, so
    // its racers count as unreadable too instead of landing in the run before. The empty piece
    // behind a final line break is not counted.
    for (const QByteArray &line : lines) {
        if (line.startsWith(runItemPrefix)) {
            const QJsonDocument doc = QJsonDocument::fromJson(line.mid(int(qstrlen(runItemPrefix))));
            if (!doc.isObject()) {
                // The racers that follow belong to a run that cannot be restored.
                ++unreadable;
                if (filling)
                    filling->layoutCompetitors(filling->size());
                filling = nullptr;
                continue;
            }
            if (filling)
                filling->layoutCompetitors(filling->size());
            filling = addRuns(1, -1, 0);
            ++runs;
            filling->restoreState(doc.object());
            if (fixedRunStartTimeInQueue)
                filling->startTime = doc.object().value(QStringLiteral("startTime")).toVariant().toLongLong();
        } else if (line.startsWith(competitorPrefix) && filling) {
            const QJsonDocument doc = QJsonDocument::fromJson(line.mid(int(qstrlen(competitorPrefix))));
            if (!doc.isObject()) {
                ++unreadable;
                continue;
            }
            filling->addCompetitor(doc.object(), true);
            for (const QJsonValue &v : doc.object().value(QStringLiteral("pinCodes")).toArray())
                usedPinCodes.append(v.toVariant().toString());
        } else if (!line.trimmed().isEmpty()) {
            ++unreadable;
        }
    }
    if (filling)
        filling->layoutCompetitors(filling->size());
    if (unreadable > 0)
        m_stateFiles.damaged(file.fileName(), QStringLiteral("%1 unreadable line(s)").arg(unreadable), runs);
}

void TicketPluginForm::loadRunsHistory()
{
    QFile file(DeskStateFiles::path(QStringLiteral("runshistory.state")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString problem;
    const QJsonArray read = DamagedFile::readArray(file.readAll(), &problem);
    file.close();
    QList<QJsonObject> records;
    for (const QJsonValue &v : read) {
        if (v.isObject())
            records.append(v.toObject());
    }
    // addHistoryRun puts each record on top, so they must come oldest first: starts of 100, 200
    // and 300 end with 300 on top, and past maxHistoryRuns the oldest drop off.
    std::stable_sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("runStartTime")).toVariant().toLongLong()
            < b.value(QStringLiteral("runStartTime")).toVariant().toLongLong();
    });
    for (const QJsonObject &record : qAsConst(records))
        addHistoryRun(record);
    if (!problem.isEmpty())
        m_stateFiles.damaged(file.fileName(), problem, records.size());
}

void TicketPluginForm::loadOperators()
{
    QFile file(DeskStateFiles::path(QLatin1String(CashierRegistry::stateFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString problem = operators.loadStateFile(file.readAll());
    file.close();
    if (!problem.isEmpty())
        m_stateFiles.damaged(file.fileName(), problem, operators.size());
}

// ---- working day ----

void TicketPluginForm::validateRegList()
{
    const QDateTime now = LapvaneClock::currentDateTime();
    const QTime begin = m_dayBeginTime.isValid() ? m_dayBeginTime : QTime(0, 0);
    QDateTime dayStart(now.date(), begin);
    // Before the begin time the working day is still yesterday's: with a begin of 06:00, a clock
    // at 02:00 gives 06:00 of the day before. Without a valid begin time the day starts at
    // midnight and this never applies.
    if (now < dayStart)
        dayStart = dayStart.addMSecs(-dayMs);
    m_dayStartSeconds = dayStart.toSecsSinceEpoch();
    m_regHistory.removeOlderThan(dayStart);
    m_checkInList.removeOutdated(1800);
}
