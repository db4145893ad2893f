// Requests of the online run control and the kiosk apps, relayed as "remote_control_data", and
// the queue operations they share with the cash-desk clients.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "lapvaneclock.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

namespace {

const QString keyStatus = QStringLiteral("status");
const QString keyMessage = QStringLiteral("message");
const QString keyRunQueueGuid = QStringLiteral("runQueueGuid");
const QString keyCarId = QStringLiteral("carId");
const QString keyCarNum = QStringLiteral("carNum");
const QString keyPinCode = QStringLiteral("pinCode");
const QString keyCurrentPinCode = QStringLiteral("currentPinCode");
// A request may carry this word in place of a run's guid. releaseCar tests for it by name; treated
// as an ordinary guid it would match no run there.
const QString currentRunGuid = QStringLiteral("current");

// Refusal shaped like the "ok" answers, so a caller can return it as it stands. It undoes nothing:
// whatever a handler changed before returning it stays changed.
QJsonObject fail(const QString &message)
{
    return {{"status", "fail"}, {"message", message}};
}

} // namespace

// The returned object is the answer to the sender. An empty one is returned both for commands that
// report nothing back and for an unknown request, so the sender cannot tell these apart.
QJsonObject TicketPluginForm::processRemoteControlRequest(const QJsonObject &payload)
{
    // Going through QVariant makes the number 12 and the text "12" compare equal;
    // QJsonValue::toString() alone would turn a number into an empty string.
    if (payload.value(QStringLiteral("trackId")).toVariant().toString() != trackId)
        return fail(tr("Ошибка данных трассы!"));
    const QString request = payload.value(QStringLiteral("request")).toString();
    if (request == QLatin1String("checkTicket"))
        return remoteCheckTicket(payload);
    if (request == QLatin1String("setRacer"))
        return remoteSetRacer(payload);
    if (request == QLatin1String("notify")) {
        if (payload.value(QStringLiteral("msg")).toString() != QLatin1String("new_ticket_reg"))
            return {};
        const QJsonObject data = payload.value(QStringLiteral("data")).toObject();
        // The presence of the racerId key decides, not its content, so clientId is read only when
        // racerId is absent altogether.
        const QJsonValue id = data.contains(QStringLiteral("racerId")) ? data.value(QStringLiteral("racerId"))
                                                                       : data.value(QStringLiteral("clientId"));
        const int clientId = id.toVariant().isValid() ? id.toVariant().toInt() : -1;
        // Without an id, or with a salesCommonId, the registration is built from the data sent.
        // Otherwise only the id is used and the racer is looked up by it. "ok" is answered either
        // way and says nothing about the outcome of the lookup.
        if (clientId == -1 || data.contains(QStringLiteral("salesCommonId")))
            addNewCheckInFromClient(data);
        else
            m_racerLookup.lookupRacerById(clientId);
        return {{"status", "ok"}};
    }
    if (request == QLatin1String("addRegistration")) {
        const QModelIndex row = addNewCheckIn(payload.value(QStringLiteral("racerData")).toObject());
        if (row.isValid())
            ui->tvCheckIn->expand(row);
        return {{"status", "ok"}};
    }
    if (request == QLatin1String("newRunControlConnected")) {
        runQueueChanged(payload.value(QStringLiteral("sinkId")).toVariant().toString(), false);
        return {};
    }
    if (request == QLatin1String("doUpdateRunParams")) {
        if (RunContainerWidget *run = queuedRun(payload.value(keyRunQueueGuid).toString()))
            run->setRunParams(payload);
        return {};
    }
    if (request == QLatin1String("doStartQueue")) {
        startQueuedRun(payload);
        return {};
    }
    if (request == QLatin1String("doFinishQueue")) {
        // The request's guid is not read and finish_run goes out with an empty payload, so this
        // command names no run.
        send(QStringLiteral("finish_run"), QJsonObject());
        return {};
    }
    if (request == QLatin1String("doPauseQueue")) {
        pauseQueuedRun(payload);
        return {};
    }
    if (request == QLatin1String("doCloseRunQueue")) {
        closeQueuedRun(payload);
        return {};
    }
    if (request == QLatin1String("doUpdateRunDuration")) {
        updateRunDuration(payload);
        return {};
    }
    return {};
}

// Checks a ticket against the check-in list first and the queue second. A paid ticket that is not
// yet in a run is seated on the spot, so the queue search that follows can find it. The queue has
// the last word: a ticket known to the check-in list but absent from the queue is refused.
QJsonObject TicketPluginForm::remoteCheckTicket(const QJsonObject &payload)
{
    const QString guid = payload.value(keyRunQueueGuid).toString();
    QJsonArray busy;
    // Without the key the "preset" part of the answer stays an empty array; the karts already held
    // are listed only for a run the request names.
    if (payload.contains(keyRunQueueGuid)) {
        if (const RunContainerWidget *run = requestedRun(guid))
            busy = run->busyCarIds(QString());
    }
    CheckInItem *record = nullptr;
    const bool paid = m_checkInList.findTicket(payload, QString(), &record);
    if (paid && record && !record->inRun) {
        const QJsonArray seat{record->toJson(&m_pricesModel)};
        seatRacersIntoRuns(seat, 1, -1);
        m_checkInList.itemsDroppedOut(seat);
        runQueueChanged();
        // The registration has just left the check-in list, so the pointer must not be read again.
        // Clearing it also sends the answer down the branch that is filled from the queued
        // competitor.
        record = nullptr;
    }
    QueueCompetitor competitor;
    if (!findQueuedCompetitor(payload, &competitor, nullptr, guid))
        return fail(tr("Билет недействителен!"));
    QJsonObject data;
    // A record still set here was either unpaid or already in a run, and the queue search has
    // confirmed it.
    if (record) {
        data.insert(QStringLiteral("model"), record->carModel);
        data.insert(QStringLiteral("uuid"), record->uuid);
        data.insert(QStringLiteral("name"), record->lastName + QLatin1Char(' ') + record->firstName);
    } else {
        data.insert(QStringLiteral("model"), competitor.json.value(QStringLiteral("carModel")));
        data.insert(QStringLiteral("uuid"), competitor.json.value(QStringLiteral("uuid")));
        data.insert(QStringLiteral("name"), competitor.name);
        if (payload.value(QStringLiteral("mode")).toString() != QLatin1String("manual"))
            data.insert(QStringLiteral("competitorId"), competitor.json.value(QStringLiteral("competitorId")));
    }
    data.insert(QStringLiteral("trackId"), trackId);
    data.insert(keyPinCode, payload.value(keyPinCode));
    return {{"status", "ok"},
            {"changeCarReason", payload.value(QStringLiteral("changeCarReason"))},
            {"preset", busy},
            {"data", data}};
}

// Gives a kart to the racer of a ticket. The order matters: first refuse a kart held by someone
// else in the run, then take it from its former holders, then assign it. Assigning before
// releaseCar would wipe the new assignment too, as that clears by kart id alone.
QJsonObject TicketPluginForm::remoteSetRacer(const QJsonObject &payload)
{
    const QString guid = payload.value(keyRunQueueGuid).toString();
    const int carId = payload.value(keyCarId).toInt(-1);
    const QString racerUuid = payload.value(QStringLiteral("racerUuid")).toString();
    // A kart another racer of the run holds is his, whether the kart was picked by hand or scanned.
    if (carId != -1 && !guid.isEmpty()) {
        if (const RunContainerWidget *target = requestedRun(guid)) {
            if (!target->isCarFree(carId, racerUuid))
                return fail(tr("Машина занята!"));
        }
    }
    releaseCar(carId, guid);

    QJsonObject answer;
    CheckInItem *record = nullptr;
    m_checkInList.findTicket(payload, payload.value(QStringLiteral("carModel")).toString(), &record);
    if (record) {
        answer.insert(keyStatus, QStringLiteral("ok"));
        record->carId = carId;
        record->carNum = payload.value(keyCarNum).toVariant().toString();
        if (!record->inRun) {
            // A racer not yet in a run goes into the last one. If there is none, or the last has
            // started, a run is appended first, and the count is read again below to reach it.
            QRunQueueListWidget *list = ui->lwRunsList;
            if (list->count() == 0 || list->runAt(list->count() - 1)->hasStarted())
                addRuns(1, -1, 0);
            RunContainerWidget *last = list->runAt(list->count() - 1);
            // Taken after the kart was written to the record, so the copy carries it. Everything
            // later works on this copy; after itemsDroppedOut the record pointer is only tested
            // for null, never read through.
            QJsonObject json = record->toJson(&m_pricesModel);
            json.insert(keyCurrentPinCode, payload.value(keyPinCode));
            last->addCompetitor(json, false);
            m_checkInList.itemsDroppedOut(QJsonArray{json});
            answer.insert(QStringLiteral("competitorData"), json);
            QJsonObject car = payload;
            car.insert(QStringLiteral("isRemoteRequest"), true);
            // The request identifies the racer by ticket, while the run is given the uuid.
            car.insert(QStringLiteral("uuid"), json.value(QStringLiteral("uuid")));
            last->setCompetitorCar(car);
        }
    }

    QueueCompetitor competitor;
    RunContainerWidget *run = nullptr;
    // This also finds a racer seated a moment ago, if guid covers that run. When nothing is found,
    // a registration that was updated above still counts as success.
    if (!findQueuedCompetitor(payload, &competitor, &run, guid)) {
        runQueueChanged();
        return record ? answer : fail(tr("Билет недействителен!"));
    }
    QJsonObject json = competitor.json;
    json.insert(keyCurrentPinCode, payload.value(keyPinCode));
    // findQueuedCompetitor filled a copy, so the pin code has to be written to the run's own entry
    // as well.
    for (QueueCompetitor &c : run->competitors) {
        if (c.json.value(QStringLiteral("uuid")) == json.value(QStringLiteral("uuid")))
            c.json.insert(keyCurrentPinCode, payload.value(keyPinCode));
    }
    QJsonObject car = payload;
    car.insert(QStringLiteral("uuid"), json.value(QStringLiteral("uuid")));
    // A negative result means the run did not accept the kart.
    if (run->setCompetitorCar(car) < 0) {
        runQueueChanged();
        return fail(tr("Машина недоступна!"));
    }
    runQueueChanged();
    // Read back from the run, because the json copy was made before the kart was set.
    return {{"status", "ok"}, {"competitorData", run->competitorData(json.value(QStringLiteral("uuid")).toString())}};
}

void TicketPluginForm::updateRunDuration(const QJsonObject &payload)
{
    // Without a whole positive duration the run would get -1 and the timing service with it.
    const QJsonValue value = payload.value(QStringLiteral("newFinishParam"));
    const double param = value.toDouble(-1);
    // Text such as "10" fails isDouble, 0 and a missing value fail the sign test, and 7.5 fails
    // because it differs from 7. 10 or 10.0 passes.
    if (!value.isDouble() || param <= 0 || param != static_cast<int>(param)) {
        someError(tr("Длительность заезда не изменена: нет нового значения"));
        return;
    }
    const QString guid = payload.value(keyRunQueueGuid).toString();
    QRunQueueListWidget *list = ui->lwRunsList;
    for (int row = 0; row < list->count(); ++row) {
        RunContainerWidget *run = list->runAt(row);
        if (run->runQueueGuid != guid)
            continue;
        run->setFinishParam(static_cast<int>(param));
        // Only a run on track is reported to the timing side; a waiting run just keeps the new
        // value. The value sent is read back from the run, and finishMode 2 decides whether it
        // counts laps or time.
        if (run->running && plugin)
            send(QStringLiteral("current_run_finish_params"),
                 {{"autoFinishParam", run->finishParam}, {"useAutoFinish", run->finishMode == 2 ? "LAPS" : "TIME"}});
    }
    updateQueueTimes();
    runQueueChanged();
}

void TicketPluginForm::startQueuedRun(const QJsonObject &request)
{
    if (RunContainerWidget *run = queuedRun(request.value(keyRunQueueGuid).toString()))
        run->startRun(QJsonObject());
}

// A pause is a RED flag inserted into the run as a hit, stamped with the desk's clock. Nothing in
// the run widget is changed here.
void TicketPluginForm::pauseQueuedRun(const QJsonObject &request)
{
    if (!plugin)
        return;
    if (RunContainerWidget *run = queuedRun(request.value(keyRunQueueGuid).toString()))
        send(QStringLiteral("insert_hit"), {{"runId", run->runId},
                                            {"flag", "RED"},
                                            {"doRestartIfNeeded", true},
                                            {"timestamp", LapvaneClock::currentMSecsSinceEpoch()}});
}

void TicketPluginForm::closeQueuedRun(const QJsonObject &request)
{
    if (!plugin)
        return;
    const QString guid = request.value(keyRunQueueGuid).toString();
    // startStopRun gets the guid only after the queue has confirmed that it knows the run.
    if (queuedRun(guid))
        startStopRun({{"command", "close_run"}, {"runQueueGuid", guid}});
}

// The guid sets the scope in the queue: empty means every run, started ones included; "current"
// means the runs not started; any other value means the one run bearing it. The check-in list is
// cleared of the kart in all three cases.
void TicketPluginForm::releaseCar(int carId, const QString &runQueueGuid)
{
    m_checkInList.clearCarId(carId);
    // "current" names the runs still waiting: a run on track keeps its karts.
    const bool waiting = runQueueGuid == currentRunGuid;
    const bool all = runQueueGuid.isEmpty() || waiting;
    QRunQueueListWidget *list = ui->lwRunsList;
    for (int row = 0; row < list->count(); ++row) {
        RunContainerWidget *run = list->runAt(row);
        // With "current", a started run A is passed over and a waiting run B is cleared. With A's
        // own guid, A is cleared although it has started.
        if ((!all && run->runQueueGuid != runQueueGuid) || (waiting && run->hasStarted()))
            continue;
        for (QueueCompetitor &c : run->competitors) {
            if (c.json.value(keyCarId).toInt(-1) == carId) {
                c.json.insert(keyCarId, -1);
                c.json.insert(keyCarNum, QString());
            }
        }
        run->update();
        // A single run was asked for and has been handled.
        if (!all)
            break;
    }
}
