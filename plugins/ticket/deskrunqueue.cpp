/*
 * Keeps the queue of coming runs and the history of closed or deleted ones, with the two list
 * widgets themselves as the store. After a change to the rows, updateQueueTimes recalculates start
 * times from the head, and runQueueChanged broadcasts the queue and asks for a save. Events of the
 * timing service arrive through newRunStarted, refreshRunInfo, refreshRunResults and runClosed,
 * which find their queued run by runQueueGuid. The currentRun fields describe the run on the
 * track, which need not be in the queue. setView has to come first, since the other methods go
 * straight to the lists.
 */
#include "deskrunqueue.h"

#include "damagedfile.h"
#include "deskstatefiles.h"
#include "desktr.h"
#include "lapvaneclock.h"
#include "operatornotice.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace {

// Markers that open a line of the queue file, each followed by one JSON object. A racer line
// belongs to the run line above it.
const char *const runItemPrefix = "RUNITEM:";
const char *const competitorPrefix = "COMPETITOR:";

qint64 nowSeconds()
{
    return LapvaneClock::currentMSecsSinceEpoch() / 1000;
}

} // namespace

DeskRunQueue::DeskRunQueue(DeskBus *bus, DeskRunQueueOwner *owner, DeskStateFiles *files, QWidget *dialogParent)
    : m_bus(bus)
    , m_owner(owner)
    , m_files(files)
    , m_dialogParent(dialogParent)
{
}

void DeskRunQueue::setView(QRunQueueListWidget *queue, QRunQueueListWidget *history)
{
    m_list = queue;
    m_history = history;
}

// Needs setView first, as it walks m_list. Runs added later get the prompts from appendRuns.
void DeskRunQueue::setPrompts(TicketPrompts *prompts)
{
    m_prompts = prompts;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->runAt(i)->setPrompts(m_prompts);
}

RunContainerWidget *DeskRunQueue::queuedRun(const QString &guid) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        RunContainerWidget *run = m_list->runAt(i);
        if (run && run->runQueueGuid == guid)
            return run;
    }
    return nullptr;
}

RunContainerWidget *DeskRunQueue::seatRun() const
{
    for (int i = 0; i < m_list->count(); ++i) {
        RunContainerWidget *run = m_list->runAt(i);
        if (run && !run->hasStarted())
            return run;
    }
    return nullptr;
}

// ---- adding, timing, seating ----

static qint64 runDuration(const RunContainerWidget *run, int defaultMinutes)
{
    // Seconds in both cases: finishParam is taken as the length with finishMode 1, and other modes
    // count as the default, so 10 minutes gives 600. The cast makes the product 64-bit.
    return run->finishMode == 1 ? run->finishParam : static_cast<qint64>(defaultMinutes) * 60;
}

// Times are recalculated before the broadcast so that clients get the new ones. Returns the last
// run added, or null for a count below one.
RunContainerWidget *DeskRunQueue::addRuns(int count, int minutes, qint64 start)
{
    RunContainerWidget *run = appendRuns(count, minutes, start);
    if (!run)
        return nullptr;
    m_list->clearSelection();
    updateQueueTimes();
    runQueueChanged();
    return run;
}

// Requests queue up and are served in order. A call made while slices are pending starts another
// chain of timers; a timer that finds the list empty does nothing.
void DeskRunQueue::addRunsInSlices(int count, qint64 start)
{
    if (count < 1)
        return;
    m_runsToAdd.append({count, start});
    addRunsSlice();
}

void DeskRunQueue::addRunsSlice()
{
    // A run widget costs milliseconds on a busy machine: many runs are added a slice at a
    // time, the event loop (and the timing on it) served between slices.
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    // The added flag lets one run through per call even if the time limit has already passed, so a
    // slow machine still makes progress.
    while (!m_runsToAdd.isEmpty() && (!added || slice.elapsed() < runSliceMs)) {
        QPair<int, qint64> &next = m_runsToAdd.first();
        appendRuns(1, -1, next.second);
        // The later runs of the same request follow the one just added.
        next.second = 0;
        if (--next.first == 0)
            m_runsToAdd.removeFirst();
        added = true;
    }
    // Done once per slice, not per run, because the broadcast carries the whole queue and history.
    if (added) {
        m_list->clearSelection();
        updateQueueTimes();
        runQueueChanged();
    }
    if (!m_runsToAdd.isEmpty())
        QTimer::singleShot(0, this, &DeskRunQueue::addRunsSlice);
}

// Adds rows without recalculating or broadcasting; the callers do that once for the batch. A start
// of 0 means right after the last run, or now for an empty queue, and minutes of -1 means the
// default length.
RunContainerWidget *DeskRunQueue::appendRuns(int count, int minutes, qint64 start)
{
    if (count < 1)
        return nullptr;
    if (minutes == -1)
        minutes = defaultRunDuration;
    QRunQueueListWidget *list = m_list;
    if (start == 0) {
        const RunContainerWidget *last = list->count() > 0 ? list->runAt(list->count() - 1) : nullptr;
        // End of the last run plus its pause: a start of 1000, a pause of 60 and a length of 600
        // give 1660.
        start = last ? last->startTime + last->pauseTime + runDuration(last, defaultRunDuration) : nowSeconds();
    }
    RunContainerWidget *run = nullptr;
    for (int i = 0; i < count; ++i) {
        const RunContainerWidget *last = list->count() > 0 ? list->runAt(list->count() - 1) : nullptr;
        run = new RunContainerWidget;
        run->setPrompts(m_prompts);
        run->setCarsList(m_owner->queueCars());
        // Numbers continue from the last row, or from currentRunNum when the queue is empty: after
        // run 7 comes 8.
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

void DeskRunQueue::connectQueuedRun(RunContainerWidget *run, QListWidgetItem *item)
{
    connect(run, &RunContainerWidget::startRunClicked, this, &DeskRunQueue::startStopRun);
    connect(run, &RunContainerWidget::updateSize, this, [item](QSize size) { item->setSizeHint(QSize(0, size.height())); });
    connect(run, &RunContainerWidget::presetUpdated, this, [this](QJsonObject preset) {
        m_bus->deskSend(QStringLiteral("replace_run_preset"), preset);
        runQueueChanged();
    });
    connect(run, &RunContainerWidget::switchCar, this, [this](QJsonObject data) { m_bus->deskSend(QStringLiteral("switch_car"), data); });
    connect(run, &RunContainerWidget::runLockUpdated, this, [this] { runQueueChanged(); });
    connect(run, &RunContainerWidget::runParamsUpdated, this, [this](QJsonObject data) {
        m_bus->deskSend(QStringLiteral("update_run_params"), data);
        // New parameters can change the run's length, so the later starts are recalculated before
        // clients are told.
        updateQueueTimes();
        runQueueChanged();
    });
}

// First finds the moment the queue counts from, then walks the rows adding each run's length. A
// non-empty runGuid also marks that run as running and clears the mark on the others; an empty one
// leaves the marks alone.
void DeskRunQueue::updateQueueTimes(const QString &runGuid)
{
    QRunQueueListWidget *list = m_list;
    qint64 base = nowSeconds();
    QStringList seen;
    for (int i = 0; i < list->count(); ++i) {
        RunContainerWidget *run = list->runAt(i);
        // A repeated guid would make a lookup by guid hit the wrong run, so the later row gets a
        // new one.
        if (seen.contains(run->runQueueGuid))
            run->runQueueGuid = QUuid::createUuid().toString();
        seen.append(run->runQueueGuid);
        // A running run in the queue anchors the times by its own start less its pause.
        // currentRunStart is zeroed so that the branch below, meant for a run that is not in the
        // queue, does not add its length as well.
        if (run->running && run->startTime != 0) {
            base = run->startTime - run->pauseTime;
            currentRunStart = 0;
        }
    }
    if (currentRunStart > 0) {
        base += static_cast<qint64>(defaultRunDuration) * 60;
        // Takes the later of now plus the default length and the timed end: at 10000 with 10
        // minutes that is 10600, but a run begun at 9900 for 900 seconds ends at 10800, which
        // wins.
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

// Gives every registration its runCount races, adding runs when the rows give out. position is the
// last row passed for a racer; after a seat it moves by step, so with step 2 and free runs three
// races land in rows 0, 2 and 4. With firstRun 0 or above, one race fewer is placed and the search
// starts after that row. On false, racers already seated and runs already added stay.
bool DeskRunQueue::seatRacersIntoRuns(const QJsonArray &registrations, int step, int firstRun)
{
    // Every new run is empty, so it takes a racer unless the run size is below one; the bound
    // keeps a refusing queue from growing without end.
    const int appendBound = registrations.size() * 60 + 10;
    int appended = 0;
    QHash<QString, int> positions;
    QRunQueueListWidget *list = m_list;
    for (const QJsonValue &v : registrations) {
        const QJsonObject registration = v.toObject();
        const QString uuid = registration.value(QStringLiteral("uuid")).toString();
        int count = registration.value(QStringLiteral("runCount")).toInt();
        if (firstRun >= 0)
            --count;
        // Kept by uuid across registrations, so a second registration of the same racer goes on
        // after the rows of the first.
        if (!positions.contains(uuid))
            positions.insert(uuid, firstRun);
        int &position = positions[uuid];
        int placed = 0;
        while (placed < count) {
            while (position + 1 >= list->count()) {
                if (++appended > appendBound) {
                    m_bus->deskError(deskTr("Не удалось рассадить участника: ни один заезд его не принимает"));
                    return false;
                }
                addRuns(1, -1, 0);
            }
            bool seated = false;
            for (int row = position + 1; row < list->count(); ++row) {
                RunContainerWidget *run = list->runAt(row);
                if (run->hasStarted() || !run->canAddRacer(registration)) {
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
                    m_bus->deskError(deskTr("Не удалось рассадить участника: ни один заезд его не принимает"));
                    return false;
                }
                // No row took the racer and position now stands at the old end of the list; the
                // run added here is tried on the next pass.
                addRuns(1, -1, 0);
            }
        }
    }
    return true;
}

// ---- starting and following the timing service ----

void DeskRunQueue::requestQueueStart(const QJsonObject &payload)
{
    QRunQueueListWidget *list = m_list;
    if (list->count() == 0) {
        m_bus->deskSend(QStringLiteral("start_run"), payload);
        return;
    }
    RunContainerWidget *head = list->runAt(0);
    if (head->runState == QLatin1String("running"))
        return;
    // Marked running but no longer in the running state: the old run is closed first. That can
    // take the row out of the list, so the count is checked and the head fetched again.
    if (head->running) {
        head->closeRun();
        if (list->count() == 0)
            return;
        head = list->runAt(0);
    }
    if (!head->competitors.isEmpty())
        head->startRun(payload);
}

void DeskRunQueue::startStopRun(QJsonObject jsonData)
{
    if (!m_owner->queueBusWired())
        return;
    // Anything but close_run, an absent command included, is sent as a start; the row itself is
    // updated by newRunStarted.
    if (jsonData.value(QStringLiteral("command")).toString() != QLatin1String("close_run")) {
        m_bus->deskSend(QStringLiteral("start_run"), jsonData);
        return;
    }
    m_bus->deskSend(QStringLiteral("close_run"), jsonData);
    // The timing service answers "run_closed" during the send; move the run only if it did not.
    const QString guid = jsonData.value(QStringLiteral("runQueueGuid")).toString();
    for (int i = 0; i < m_list->count(); ++i) {
        RunContainerWidget *run = m_list->runAt(i);
        if (run->runQueueGuid == guid) {
            addHistoryRun(run->runInfo());
            removeQueuedItem(m_list->item(i));
            break;
        }
    }
    updateQueueTimes();
    runQueueChanged();
}

// The widget is fetched first because it cannot be looked up once the item is gone. It is freed
// later, not at once, since startStopRun may get here from a signal of that very widget.
void DeskRunQueue::removeQueuedItem(QListWidgetItem *item)
{
    QWidget *widget = m_list->itemWidget(item);
    delete m_list->takeItem(m_list->row(item));
    if (widget)
        widget->deleteLater();
}

void DeskRunQueue::newRunStarted(const QJsonObject &payload)
{
    currentRunNum = payload.value(QStringLiteral("runNum")).toInt(0);
    // Stays set if the run is not queued, and updateQueueTimes then counts the queue from it; for
    // a queued run that call zeroes it once it sees the run marked running.
    currentRunStart = nowSeconds();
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
        if (!fixedRunStartTimeInQueue)
            run->startTime = currentRunStart;
        run->setRunName(payload.value(QStringLiteral("runName")).toString());
        run->setRunning(true);
        tellRacersWithoutCar(run);
    }
    updateQueueTimes(guid);
    runQueueChanged();
}

void DeskRunQueue::tellRacersWithoutCar(const RunContainerWidget *run)
{
    const QStringList names = run->racersWithoutCar();
    if (names.isEmpty())
        return;
    // The timing service knows a racer only by his kart: these are in the queue, not in the run.
    const QString runName = run->runInfo().value(QStringLiteral("runName")).toString();
    m_bus->deskTell(QLatin1String(OperatorNotice::event),
                    OperatorNotice::payload(deskTr("%1 начат без карта у участников: %2. Они не хронометрируются.")
                                                .arg(runName, names.join(QStringLiteral(", "))),
                                            QJsonObject{{"msg", QStringLiteral("run started with racers without a kart")},
                                                        {"runQueueGuid", run->runQueueGuid},
                                                        {"runName", runName},
                                                        {"notTimed", QJsonArray::fromStringList(names)}}));
}

void DeskRunQueue::refreshRunInfo(const QJsonObject &payload)
{
    currentRunNum = payload.value(QStringLiteral("runNum")).toInt();
    // Read as a double because a present-day time in milliseconds does not fit an int, and toInt
    // would give 0; 1700000000123 becomes 1700000000 seconds.
    const qint64 startMs = static_cast<qint64>(payload.value(QStringLiteral("runStartTs")).toDouble());
    currentRunStart = startMs / 1000;
    currentFinishParam = payload.value(QStringLiteral("finishParam")).toInt();
    currentFinishType = payload.value(QStringLiteral("finishType")).toString();
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    // The first report anchors the queue times, with currentRunStart already set above. Later ones
    // refresh the fields without a broadcast.
    if (m_firstRunInfo) {
        m_firstRunInfo = false;
        updateQueueTimes(guid);
        runQueueChanged();
    }
    if (guid.isEmpty())
        return;
    for (int i = 0; i < m_list->count(); ++i) {
        RunContainerWidget *run = m_list->runAt(i);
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

void DeskRunQueue::refreshRunResults(const QJsonObject &payload)
{
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    if (RunContainerWidget *run = guid.isEmpty() ? nullptr : queuedRun(guid))
        run->updateCompetitorStates(payload.value(QStringLiteral("results")).toArray());
}

// Clears the run on the track even when no queued run matches. The record is taken before the row
// is removed. If this happens during the send in startStopRun, the loop there finds no row and the
// run enters the history once.
void DeskRunQueue::runClosed(const QJsonObject &payload)
{
    currentRunStart = 0;
    currentFinishParam = 0;
    currentFinishType.clear();
    const QString guid = payload.value(QStringLiteral("runQueueGuid")).toString();
    for (int i = 0; !guid.isEmpty() && i < m_list->count(); ++i) {
        RunContainerWidget *run = m_list->runAt(i);
        if (run->runQueueGuid == guid) {
            addHistoryRun(run->runInfo());
            removeQueuedItem(m_list->item(i));
            // A closed run is kept at once: a crash must not lose it.
            m_files->save(true);
            break;
        }
    }
}

void DeskRunQueue::nextRunInfo(int nextRunNum)
{
    // appendRuns numbers a run for an empty queue currentRunNum + 1, so a next number of 8 is
    // stored as 7. Zero stays zero and leads to run 1.
    currentRunNum = nextRunNum > 0 ? nextRunNum - 1 : nextRunNum;
    updateQueueTimes();
    runQueueChanged();
}

void DeskRunQueue::clearCarAssignments(const QJsonArray &clearList)
{
    for (const QJsonValue &v : clearList) {
        const QString racer = v.toObject().value(QStringLiteral("racerGuid")).toString();
        for (int i = 0; i < m_list->count(); ++i) {
            RunContainerWidget *run = m_list->runAt(i);
            // Taken by reference, so the change reaches the queue. A racer can sit in several
            // runs, so the search goes on through all of them.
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

void DeskRunQueue::addHistoryRun(const QJsonObject &runInfo)
{
    if (runInfo.value(QStringLiteral("runCompetitors")).toObject().isEmpty())
        return;
    QRunQueueListWidget *history = m_history;
    auto *run = new RunContainerWidget;
    run->historyRun = true;
    run->lockButtonWidget()->hide();
    run->startButtonWidget()->hide();
    run->loadHistoryRecord(runInfo);
    run->runLocked = false;
    auto *item = new QListWidgetItem;
    // The latest addition goes on top, so the trimming below drops the oldest from the end.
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

bool DeskRunQueue::pinHeldInQueue(const QString &code) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        for (const QueueCompetitor &c : m_list->runAt(i)->competitors) {
            for (const QJsonValue &v : c.json.value(QStringLiteral("pinCodes")).toArray()) {
                if (v.toString() == code)
                    return true;
            }
        }
    }
    return false;
}

// Running runs are skipped and empty ones go without a question. One yes covers the rest of the
// selection, while a no spares that run and the next one with racers asks again.
void DeskRunQueue::deleteRuns(const QList<QListWidgetItem *> &items, bool skipConfirm)
{
    bool confirmed = skipConfirm;
    for (QListWidgetItem *item : items) {
        auto *run = qobject_cast<RunContainerWidget *>(m_list->itemWidget(item));
        if (!run || run->running)
            continue;
        if (run->competitors.isEmpty()) {
            removeQueuedItem(item);
            continue;
        }
        if (!confirmed && !m_prompts->askYesNo(m_dialogParent, deskTr("Подтверждение"), deskTr("Точно удалить?")))
            continue;
        confirmed = true;
        addHistoryRun(run->runInfo());
        QStringList codes;
        for (const QueueCompetitor &c : run->competitors) {
            for (const QJsonValue &v : c.json.value(QStringLiteral("pinCodes")).toArray())
                codes.append(v.toString());
        }
        // Removed before the codes are checked, or pinHeldInQueue would find them in this same run
        // and none would be freed. A code still held by a registration or another run stays in
        // use.
        removeQueuedItem(item);
        for (const QString &code : qAsConst(codes)) {
            if (!m_owner->pinHeldByRegistration(code) && !pinHeldInQueue(code))
                m_usedPinCodes->removeAll(code);
        }
    }
    updateQueueTimes();
    runQueueChanged();
}

// The head goes under currentRun whether or not it has started, and that key is absent for an
// empty queue; pendingRuns is present in both cases.
QJsonObject DeskRunQueue::runQueueJson() const
{
    QJsonObject queue;
    QJsonArray pending;
    for (int i = 0; i < m_list->count(); ++i) {
        const QJsonObject info = m_list->runAt(i)->runInfo();
        if (i == 0)
            queue.insert(QStringLiteral("currentRun"), info);
        else
            pending.append(info);
    }
    queue.insert(QStringLiteral("pendingRuns"), pending);
    return queue;
}

QJsonObject DeskRunQueue::runHistoryJson() const
{
    QJsonArray history;
    for (int i = 0; i < m_history->count(); ++i) {
        QJsonObject info = m_history->runAt(i)->runInfo();
        // The row at this moment, 0 being the latest addition, so a run's index shifts when
        // another is added.
        info.insert(QStringLiteral("runIndex"), i);
        history.append(info);
    }
    return {{"runHistoryList", history}};
}

QJsonObject DeskRunQueue::runQueueUpdate(bool forceReload) const
{
    QJsonObject answer{{"request", "runQueueUpdate"}, {"runQueue", runQueueJson()}, {"runHistory", runHistoryJson()}};
    if (forceReload)
        answer.insert(QStringLiteral("forceReload"), true);
    return answer;
}

// In race mode the remote control gets nothing, while local clients are told either way. sinkId is
// put into the remote answer alone. The save is asked for even without a wired bus.
void DeskRunQueue::runQueueChanged(const QString &sinkId, bool forceReload)
{
    if (m_owner->queueBusWired()) {
        const QJsonObject answer = runQueueUpdate(forceReload);
        if (!m_owner->queueRaceMode()) {
            QJsonObject envelope{{"req_answ", answer}};
            if (!sinkId.isEmpty())
                envelope.insert(QStringLiteral("sinkId"), sinkId);
            m_bus->deskSend(QStringLiteral("remote_control_answer"), envelope);
        }
        m_bus->deskSend(QStringLiteral("local_request_answer"), answer);
    }
    m_files->save(false);
}

// ---- state files ----

QByteArray DeskRunQueue::queueFileContent() const
{
    QByteArray queue;
    QBuffer buffer(&queue);
    buffer.open(QIODevice::WriteOnly);
    for (int i = 0; i < m_list->count(); ++i)
        m_list->runAt(i)->saveState(&buffer);
    return queue;
}

QByteArray DeskRunQueue::historyFileContent() const
{
    QJsonArray history;
    for (int i = 0; i < m_history->count(); ++i)
        history.append(m_history->runAt(i)->runInfo());
    return QJsonDocument(history).toJson(QJsonDocument::Indented);
}

void DeskRunQueue::loadRunsList()
{
    QFile file(DeskStateFiles::path(QLatin1String(queueFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Read whole and closed before the loop, because addRuns below ends in runQueueChanged, which
    // already asks for a save.
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    RunContainerWidget *filling = nullptr;
    int runs = 0;
    int unreadable = 0;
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
            // Codes held by restored racers go back on the used list, from which deleteRuns later
            // frees them.
            for (const QJsonValue &v : doc.object().value(QStringLiteral("pinCodes")).toArray())
                m_usedPinCodes->append(v.toVariant().toString());
        } else if (!line.trimmed().isEmpty()) {
            // Racer lines after an unreadable run line end up here too: a bad run line followed by
            // three racers counts as 4.
            ++unreadable;
        }
    }
    if (filling)
        filling->layoutCompetitors(filling->size());
    if (unreadable > 0)
        m_files->damaged(file.fileName(), QStringLiteral("%1 unreadable line(s)").arg(unreadable), runs);
}

void DeskRunQueue::loadRunsHistory()
{
    QFile file(DeskStateFiles::path(QLatin1String(historyFileName)));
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
    // addHistoryRun puts each record on top, so ascending order leaves the latest start in row 0
    // and lets the trimming drop the oldest.
    std::stable_sort(records.begin(), records.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QStringLiteral("runStartTime")).toVariant().toLongLong()
            < b.value(QStringLiteral("runStartTime")).toVariant().toLongLong();
    });
    for (const QJsonObject &record : qAsConst(records))
        addHistoryRun(record);
    // Reported after loading, so the records that could be read are already in the list and
    // counted.
    if (!problem.isEmpty())
        m_files->damaged(file.fileName(), problem, records.size());
}
