// Requests of the cash-desk client apps ("local_request"), the cashiers' logins and the queue
// operations the clients share with the online run control.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "lapvaneticketplugin.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

#include "lapvaneclock.h"
#include "operatornotice.h"

#include <QDebug>
#include <QJsonDocument>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Carries out JSON requests from cash-desk clients against the check-in list and the run queue,
// and builds the JSON answer to each. A request first passes m_cashDeskGuard, then a chain of
// string comparisons picks the branch, which works directly or through one of the helpers below.
// Logins also go through a throttle kept per address and through the cashier registry, whose
// tokens the payment and refund helpers later turn into a cashier id. The guard is told when a
// link logs in and when it closes. Refusals are reported through summaries that limit how often a
// line is written.
const QString keyLinkGuid = QStringLiteral("linkGuid");
// Set by the local link server: the address the request came from.
const QString keyLinkAddress = QStringLiteral("linkAddress");

// Values of requestData: a wrong JSON type gives the default.
int intOf(const QJsonObject &o, const QString &key, int fallback)
{
    // Only whole numbers within 32 bits are accepted: 3.0 gives 3, while 2.5, the text "3" and an
    // absent key give the fallback. The range is tested before the cast because converting a
    // double that does not fit into int is undefined behaviour.
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (std::floor(d) != d || d < std::numeric_limits<qint32>::min() || d > std::numeric_limits<qint32>::max())
        return fallback;
    return static_cast<int>(d);
}

bool boolOf(const QJsonObject &o, const QString &key, bool fallback)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

QString stringOf(const QJsonObject &o, const QString &key)
{
    return o.value(key).toString();
}

// An element that is not a string becomes an empty string and keeps its place, so the result is as
// long as the array. An absent or wrongly typed list reaches this function as an empty array, and
// the loops over the result then do nothing.
QStringList stringsOf(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out.append(v.toString());
    return out;
}

} // namespace

// carriedOut is cleared on entry and set only at the very end, so each early return leaves it
// false: a refusal, a failed login, find_racer_by_num, and a move of the run in the first row.
// True means that the chain was passed to its end, not that something changed; an unknown uuid,
// for instance, is skipped silently and still ends in true.
QJsonObject TicketPluginForm::processLocalRequest(const QJsonObject &payload, bool *carriedOut)
{
    if (carriedOut)
        *carriedOut = false;
    QJsonObject answer;
    // Copied as it came, with its JSON type, and only when the payload has it, so the answer names
    // the same link as the request.
    if (payload.contains(keyLinkGuid))
        answer.insert(keyLinkGuid, payload.value(keyLinkGuid));
    const QString request = payload.value(QStringLiteral("request")).toString();
    const QJsonObject data = payload.value(QStringLiteral("requestData")).toObject();
    QRunQueueListWidget *list = ui->lwRunsList;

    // The guard returns the reason for a refusal, or an empty string to let the request through.
    // It runs before the branches, so it covers logins too. The callback lets it ask whether a
    // token is known without holding the registry itself. A refused client gets an answer with
    // nothing but its linkGuid, while the reason goes to the log and the operator.
    const QString refused =
        m_cashDeskGuard.refusal(payload, [this](const QString &token) { return operators.contains(token); });
    if (!refused.isEmpty()) {
        reportLocalRefusal(payload, QStringLiteral("refused: %1").arg(refused));
        return answer;
    }

    if (request == QLatin1String("cashier_login")) {
        // A login whose answer would go to every connected client, token and name included, is
        // not carried out.
        if (payload.value(keyLinkGuid).toString().isEmpty()) {
            someError(tr("Вход кассира без идентификатора клиента отклонён"));
            return {};
        }
        // cashierLogin writes into the answer on failure as well, so the answer is returned in
        // both cases. The guard hears of the login only after success, under the same string id
        // that localLinkClosed later passes to it.
        if (!cashierLogin(payload, &answer))
            return answer;
        m_cashDeskGuard.loggedIn(payload.value(keyLinkGuid).toString());
    } else if (request == QLatin1String("find_racer_by_num")) {
        // The lookup receives the link id along with the data. Nothing is put in the answer at
        // this point, so the returned object is empty, without even the linkGuid.
        m_racerLookup.findRacerByNum(data, payload.value(keyLinkGuid).toVariant().toString());
        return {};
    } else if (request == QLatin1String("run_queue")) {
        answer.insert(QStringLiteral("runQueue"), runQueueJson());
        answer.insert(QStringLiteral("runHistory"), runHistoryJson());
        // The key is present in the answer in either case: without stored runs the client gets an
        // explicit null.
        answer.insert(QStringLiteral("runsArchive"), m_runsArchive.contains(QStringLiteral("runs"))
                                                          ? m_runsArchive.value(QStringLiteral("runs"))
                                                          : QJsonValue(QJsonValue::Null));
        answer.insert(QStringLiteral("forceReload"), true);
    } else if (request == QLatin1String("cash_data")) {
        answer.insert(QStringLiteral("checkInList"), m_checkInList.toJson());
        answer.insert(QStringLiteral("paymentsKind"), m_checkInList.payMethodsJson());
        answer.insert(QStringLiteral("priceList"), m_checkInList.priceListJson(m_cars));
        answer.insert(QStringLiteral("discountsList"), m_checkInList.discountsJson());
        answer.insert(QStringLiteral("priceTypes"), priceTypesJson());
        answer.insert(QStringLiteral("trackName"), trackName);
    } else if (request == QLatin1String("remove_checkin_items")) {
        m_checkInList.removeItemsByUuid(stringsOf(data.value(QStringLiteral("removeList")).toArray()));
    } else if (request == QLatin1String("move_racer_to_run")) {
        moveRacerToRun(data);
        answer.insert(QStringLiteral("runQueue"), runQueueJson());
    } else if (request == QLatin1String("set_new_discount")) {
        const QJsonValue uuids = data.value(QStringLiteral("uuid"));
        // uuid may be a single string or an array, and both end up as a list for the loop below.
        // The discount is passed on as text, so a JSON number 10 becomes "10" and a text such as
        // "10%" stays as it is.
        const QStringList names = uuids.isArray() ? stringsOf(uuids.toArray()) : QStringList{uuids.toString()};
        const QJsonValue value = data.value(QStringLiteral("newDiscountValue"));
        const QString text = value.isString() ? value.toString() : value.toVariant().toString();
        for (const QString &uuid : names) {
            const QModelIndex index = m_checkInList.indexByUuid(uuid, false);
            if (index.isValid())
                m_checkInList.setDiscount(text, index);
        }
        // Emitted once after the loop and not per record, so attached views refresh a single time
        // however many uuids were sent.
        emit m_checkInList.layoutChanged();
    } else if (request == QLatin1String("set_new_run_count")) {
        const QModelIndex index = m_checkInList.indexByUuid(stringOf(data, QStringLiteral("uuid")), true);
        // Column 3 is written through setData with EditRole, the way a Qt view commits an edit. A
        // newRunCount that is not a whole number counts as 1.
        if (index.isValid())
            m_checkInList.setData(index.sibling(index.row(), 3), intOf(data, QStringLiteral("newRunCount"), 1), Qt::EditRole);
        emit m_checkInList.layoutChanged();
    } else if (request == QLatin1String("set_new_car_model")) {
        setNewCarModel(data);
    } else if (request == QLatin1String("set_new_pay_method")) {
        const QString method = stringOf(data, QStringLiteral("newPayMethod"));
        for (const QString &uuid : stringsOf(data.value(QStringLiteral("uuidList")).toArray())) {
            const QModelIndex index = m_checkInList.indexByUuid(uuid, true);
            if (index.isValid())
                m_checkInList.setPayMethod(method, index);
        }
        emit m_checkInList.layoutChanged();
    } else if (request == QLatin1String("print_safety")) {
        for (const QString &uuid : stringsOf(data.value(QStringLiteral("uuidList")).toArray())) {
            const QModelIndex index = m_checkInList.indexByUuid(uuid, false);
            if (index.isValid())
                printSafety(index);
        }
    } else if (request == QLatin1String("print_tickets")) {
        for (const QString &uuid : stringsOf(data.value(QStringLiteral("uuidList")).toArray())) {
            if (CheckInItem *r = m_checkInList.itemFromIndex(m_checkInList.indexByUuid(uuid, true)))
                ticketPrinted(r->toJson(&m_pricesModel));
        }
    } else if (request == QLatin1String("print_ticket")) {
        const QString guid = stringOf(data, QStringLiteral("runQueueGuid"));
        const QString racer = stringOf(data, QStringLiteral("racerGuid"));
        if (!guid.isEmpty() && !racer.isEmpty()) {
            for (int row = 0; row < list->count(); ++row) {
                RunContainerWidget *run = list->runAt(row);
                if (run->runQueueGuid != guid)
                    continue;
                const QJsonObject competitor = run->competitorData(racer);
                // The search ends only once a ticket is printed. A run with the right guid but
                // without this racer does not stop it, and the break keeps a second match from
                // printing another ticket.
                if (!competitor.isEmpty()) {
                    printRunItemTicket(competitor, run->runName());
                    break;
                }
            }
        }
    } else if (request == QLatin1String("pay_and_seat_to_runs")) {
        payAndSeatToRuns(data);
    } else if (request == QLatin1String("move_run_in_queue")) {
        // False comes back only when the run to be moved stands in the first row. The client then
        // gets an empty object and carriedOut stays false; blank or unknown guids take the normal
        // path.
        if (!moveRunInQueue(stringOf(data, QStringLiteral("srcGuid")), stringOf(data, QStringLiteral("dstGuid"))))
            return {};
    } else if (request == QLatin1String("add_new_checkin")) {
        addNewCheckInFromClient(data);
    } else if (request == QLatin1String("update_client_data")) {
        // trackKey is added to a copy, so only the update_client_data message carries it. The
        // check-in list and update_local_client work with the client's data unchanged.
        QJsonObject stored = data;
        stored.insert(QStringLiteral("trackKey"), trackId);
        m_checkInList.updateClient(data);
        send(QStringLiteral("update_client_data"), stored);
        send(QStringLiteral("update_local_client"), data);
    } else if (request == QLatin1String("lock_unlock_run")) {
        if (RunContainerWidget *run = queuedRun(stringOf(data, QStringLiteral("runGuid"))))
            run->lockRun(boolOf(data, QStringLiteral("lockState"), false));
    } else if (request == QLatin1String("delete_run_from_queue")) {
        const QString guid = stringOf(data, QStringLiteral("runGuid"));
        if (!guid.isEmpty()) {
            for (int row = 0; row < list->count(); ++row) {
                if (list->runAt(row)->runQueueGuid == guid) {
                    // The loop must end here, because deleting a run can change the rows it is
                    // walking over. The second argument is true for a client's request, where the
                    // operator's own remove actions pass false.
                    deleteRuns({list->item(row)}, true);
                    break;
                }
            }
        }
    } else if (request == QLatin1String("print_run")) {
        if (plugin)
            send(QStringLiteral("print_run"), data);
    } else if (request == QLatin1String("set_price_type")) {
        // An unknown price name leaves the combo box as it is. The handler is called by hand
        // because setCurrentIndex does not emit activated(), which Qt reserves for a choice made
        // by the user. It runs with the current index even when no name matched.
        const int at = ui->cbPricesNames->findText(stringOf(data, QStringLiteral("priceName")));
        if (at >= 0)
            ui->cbPricesNames->setCurrentIndex(at);
        on_cbPricesNames_activated(ui->cbPricesNames->currentIndex());
    } else if (request == QLatin1String("add_new_run")) {
        addRunsInSlices(intOf(data, QStringLiteral("runsCount"), 1), intOf(data, QStringLiteral("startTime"), 0));
    } else if (request == QLatin1String("remove_racer_from_run")) {
        if (RunContainerWidget *run = queuedRun(stringOf(data, QStringLiteral("runGuid")))) {
            run->removeCompetitor(stringOf(data, QStringLiteral("racerGuid")));
            runQueueChanged();
        }
    } else if (request == QLatin1String("refund_tickets")) {
        refundFromClient(data);
    } else if (request == QLatin1String("get_available_cars")) {
        const QString guid = stringOf(data, QStringLiteral("runQueueGuid"));
        if (RunContainerWidget *run = queuedRun(guid)) {
            const QString client = stringOf(data, QStringLiteral("clientGuid"));
            // Both ids are echoed with their original JSON type, so the client can match the list
            // of cars to the racer and run it asked about. If the run is not in the queue, the
            // answer has none of these three keys.
            answer.insert(QStringLiteral("clientGuid"), data.value(QStringLiteral("clientGuid")));
            answer.insert(QStringLiteral("runQueueGuid"), data.value(QStringLiteral("runQueueGuid")));
            answer.insert(QStringLiteral("availableCarsList"),
                          run->freeCars(run->competitorData(client).value(QStringLiteral("carModel")).toString()));
        }
    } else if (request == QLatin1String("select_car")) {
        const QString guid = stringOf(data, QStringLiteral("runQueueGuid"));
        // A targetCar without a whole-number id gives -1, the same id that the release entry of
        // the queue's menu carries.
        releaseCar(intOf(data.value(QStringLiteral("targetCar")).toObject(), QStringLiteral("id"), -1), guid);
        for (int row = 0; row < list->count(); ++row) {
            if (list->runAt(row)->runQueueGuid == guid)
                list->runAt(row)->setCompetitorCar(data);
        }
    } else if (request == QLatin1String("run_control")) {
        // The command must match one of the three strings exactly; any other value starts, pauses
        // and closes nothing, yet the request still counts as carried out.
        const QString cmd = stringOf(data, QStringLiteral("cmd"));
        if (cmd == QLatin1String("start"))
            startQueuedRun(data);
        else if (cmd == QLatin1String("paus"))
            pauseQueuedRun(data);
        else if (cmd == QLatin1String("close"))
            closeQueuedRun(data);
    }
    if (carriedOut)
        *carriedOut = true;
    return answer;
}

// Returns true only for a completed login, and fills the answer either way. A login by code,
// meaning authCode without cashierToken, must first get past the throttle for its address; a login
// by token is not held back. The order matters: the wait is checked before the registry is asked,
// a wrong code is counted after the lookup, and success is recorded before the state is saved.
bool TicketPluginForm::cashierLogin(const QJsonObject &payload, QJsonObject *answer)
{
    const QJsonObject data = payload.value(QStringLiteral("requestData")).toObject();
    const QString address = payload.value(keyLinkAddress).toString();
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    const bool byCode = !data.contains(QStringLiteral("cashierToken")) && data.contains(QStringLiteral("authCode"));
    if (byCode) {
        const qint64 wait = m_loginThrottle.waitMs(address, now);
        if (wait > 0) {
            // Not looked up at all, so that the right code is no different from a wrong one.
            m_loginThrottle.heldBack(address, now);
            CashierRegistry::answerFailed(answer);
            // The wait is rounded up to whole seconds: 1 ms and 1000 ms both show as 1 s, 1001 ms
            // as 2 s. A positive wait therefore never reads as 0 s.
            reportLocalRefusal(payload, QStringLiteral("not looked up: %1 wrong codes from this address, next in %2 s")
                                            .arg(m_loginThrottle.failures(address, now))
                                            .arg((wait + 999) / 1000),
                               true);
            reportCodeGuessing();
            return false;
        }
    }
    QString dbError;
    const CashierRegistry::Login result = operators.login(data, m_db, answer, &dbError);
    if (!dbError.isEmpty())
        someError(tr("Вход кассира: ошибка базы данных: %1").arg(dbError));
    if (result == CashierRegistry::Login::Failed) {
        // A database that failed says nothing about the code.
        if (byCode && dbError.isEmpty())
            m_loginThrottle.failed(address, now);
        // The last argument picks the summary: wrong codes go to the one for code logins, while
        // bad tokens and empty logins are counted with the other refused requests.
        reportLocalRefusal(payload,
                           byCode ? QStringLiteral("failed: wrong access code")
                           : data.contains(QStringLiteral("cashierToken")) ? QStringLiteral("failed: unknown token")
                                                                            : QStringLiteral("failed: no code or token"),
                           byCode);
        reportCodeGuessing();
        return false;
    }
    const bool newDevice = m_loginThrottle.succeeded(address, now);
    // Kept at once: a crash before the next change of the queue would lose the login, and the
    // cashier's app would go on sending a token nobody knows. A new device is kept for the
    // next start as well.
    if (result == CashierRegistry::Login::NewToken || newDevice)
        saveState(false);
    if (newDevice)
        tellKnownCashierDevices();
    return true;
}

// Counterpart of the loggedIn call in the login branch. The id is read with the same toString(),
// so both calls name the link by an identical string.
void TicketPluginForm::localLinkClosed(const QJsonObject &payload)
{
    m_cashDeskGuard.linkClosed(payload.value(keyLinkGuid).toString());
}

// Counts a refusal for its address and writes a line only when the summary lets one pass. Code
// logins have a summary of their own, so a run of wrong codes does not use up the line due to
// other refusals, and the other way round. The request name and link id come from the client and
// are cut to 64 characters, which keeps the line short whatever was sent.
void TicketPluginForm::reportLocalRefusal(const QJsonObject &payload, const QString &why, bool codeLogin)
{
    const QString address = payload.value(keyLinkAddress).toString();
    LogSummary::Line summary;
    LogSummary &log = codeLogin ? m_codeLog : m_refusalLog;
    if (!log.pass(address, LapvaneClock::currentMSecsSinceEpoch(), &summary))
        return;
    // One line a minute at most, whatever the number of addresses: the last request and the
    // counts since the line before.
    const QString line = QStringLiteral("cash-desk %1 refused or failed: %2; the last: \"%3\" from %4 (link %5) %6")
                             .arg(codeLogin ? QStringLiteral("logins by code") : QStringLiteral("requests"), summary.text(),
                                  payload.value(QStringLiteral("request")).toVariant().toString().left(64),
                                  address.isEmpty() ? QStringLiteral("an unknown address") : address,
                                  payload.value(keyLinkGuid).toVariant().toString().left(64), why);
    // The texts were put in by one arg() call with several arguments, which replaces the markers
    // in a single pass. A "%2" inside a client's request name therefore stays plain text and does
    // not take the place of another value.
    qWarning().noquote() << "ticket desk:" << line;
    someError(line);
}

void TicketPluginForm::reportCodeGuessing()
{
    reportGuessing(&m_loginThrottle, false);
}

int TicketPluginForm::cashierIdByToken(const QString &token) const
{
    return operators.idByToken(token);
}

// Every condition is checked before anything is touched: both runs are queued and differ, the
// racer is in the source and not yet in the target. Otherwise nothing happens, and the client sees
// that from the unchanged queue in its answer.
void TicketPluginForm::moveRacerToRun(const QJsonObject &data)
{
    const QString from = stringOf(data, QStringLiteral("fromRun"));
    const QString to = stringOf(data, QStringLiteral("toRun"));
    const QString racer = stringOf(data, QStringLiteral("racerGuid"));
    RunContainerWidget *source = queuedRun(from);
    RunContainerWidget *target = queuedRun(to);
    if (!source || !target || source == target)
        return;
    // Read before the removal, since this copy is what gets added to the target; afterwards the
    // source could no longer supply it.
    const QJsonObject json = source->competitorData(racer);
    if (json.isEmpty() || !target->competitorData(racer).isEmpty())
        return;
    source->removeCompetitor(racer);
    target->addCompetitor(json, false);
    source->update();
    target->update();
}

void TicketPluginForm::setNewCarModel(const QJsonObject &data)
{
    const QModelIndex index = m_checkInList.indexByUuid(stringOf(data, QStringLiteral("uuid")), true);
    if (index.isValid()) {
        const int salesId = intOf(data, QStringLiteral("salesId"), -1);
        const int commonId = intOf(data, QStringLiteral("salesCommonId"), -1);
        // Either id being -1, absent or of a wrong type puts a default PriceItem on the record.
        // With salesId 12 and no salesCommonId, for example, the price item is reset. With both
        // present, the item is found by commonId in the current price list, and if none matches
        // the record keeps the one it has.
        if (salesId == -1 || commonId == -1) {
            m_checkInList.setPriceItem(PriceItem(), index);
        } else {
            const QList<PriceItem> items = m_pricesModel.currentPriceList();
            for (const PriceItem &item : items) {
                if (item.commonId == commonId) {
                    m_checkInList.setPriceItem(item, index);
                    emit m_checkInList.checkInListUpdated(m_checkInList.toJson());
                    break;
                }
            }
        }
    }
    emit m_checkInList.layoutChanged();
}

// Pays for the named records where needed and seats those that end up paid. The cashier comes from
// the token in the request, not from an id the client states.
void TicketPluginForm::payAndSeatToRuns(const QJsonObject &data)
{
    const int cashierId = cashierIdByToken(stringOf(data, QStringLiteral("cashierToken")));
    QJsonArray seat;
    for (const QString &uuid : stringsOf(data.value(QStringLiteral("uuidList")).toArray())) {
        CheckInItem *r = m_checkInList.itemFromIndex(m_checkInList.indexByUuid(uuid, true));
        // A placed record already has its runs: seating it again would give free runs.
        if (!r || r->inRun)
            continue;
        // Only a record without a parent is switched to paid here; one with a parent is left to
        // what isPaid() reports. That question comes after the switch, so a sale that did not go
        // through keeps its record out of the seating: of two records where one payment is
        // refused, one is seated.
        if (!r->parent && !r->payState)
            m_checkInList.togglePayState(m_checkInList.indexOf(r), true, cashierId);
        if (r->isPaid())
            seat.append(r->toJson(&m_pricesModel));
    }
    // A sale that could not be made durable is neither paid nor seated; the cashier's app gets
    // its usual answer at once and the operator hears of it, once per cause.
    m_payments.tellRefused(QStringLiteral("pay_and_seat_to_runs"));
    if (seat.isEmpty())
        return;
    // The same array goes to both calls, so exactly the seated records are reported to the
    // check-in list as dropped out. The -1 means that no particular row was chosen, unlike a drop
    // onto a run, which passes the row of that run.
    seatRacersIntoRuns(seat, intOf(data, QStringLiteral("multiSeatVariant"), 1), -1);
    m_checkInList.itemsDroppedOut(seat);
}

bool TicketPluginForm::moveRunInQueue(const QString &srcGuid, const QString &dstGuid)
{
    if (srcGuid.isEmpty() || dstGuid.isEmpty())
        return true;
    QRunQueueListWidget *list = ui->lwRunsList;
    int src = -1;
    int dst = -1;
    for (int row = 0; row < list->count(); ++row) {
        const QString guid = list->runAt(row)->runQueueGuid;
        if (guid == srcGuid) {
            // The run in the first row cannot be moved by a client, though another run may be
            // moved to its place.
            if (row == 0)
                return false;
            src = row;
            if (dst >= 0)
                break;
        } else if (guid == dstGuid) {
            dst = row;
            if (src >= 0)
                break;
        }
    }
    if (src >= 0 && dst >= 0 && src != dst) {
        // The run ends up in the row that dst had, whichever way it moves. From row 1 to row 3,
        // the copy goes in at 4 and the old item leaves row 1, so the copy slides to 3. From row 3
        // to row 1, the copy goes in at 1 and pushes the old item to row 4, which is why src + 1
        // is removed.
        const int position = dst < src ? dst : dst + 1;
        QListWidgetItem *old = list->item(src);
        QWidget *widget = list->itemWidget(old);
        auto *copy = new QListWidgetItem(*old);
        list->insertItem(position, copy);
        // The widget is handed to the copy before the old item goes, because Qt drops a widget
        // together with the row it is set on. takeItem gives up ownership, hence the delete.
        list->setItemWidget(copy, widget);
        delete list->takeItem(position < src ? src + 1 : src);
        if (auto *run = qobject_cast<RunContainerWidget *>(widget)) {
            // The queue's connections are made for a particular item, and the old one has just
            // been deleted. They are dropped first so that the run does not keep a second set tied
            // to that item.
            disconnect(run, nullptr, this, nullptr);
            connectQueuedRun(run, copy);
        }
    }
    updateQueueTimes();
    runQueueChanged(QString(), true);
    return true;
}

void TicketPluginForm::addNewCheckInFromClient(const QJsonObject &data)
{
    addNewCheckIn(data);
}

// Refunds tickets of a racer in a queued run. An unknown run or racer ends it silently, while a
// refusal by the guard is logged and shown to the operator.
void TicketPluginForm::refundFromClient(const QJsonObject &data)
{
    const int cashierId = cashierIdByToken(stringOf(data, QStringLiteral("cashierToken")));
    RunContainerWidget *run = queuedRun(stringOf(data, QStringLiteral("runGuid")));
    const QString racerGuid = stringOf(data, QStringLiteral("racerGuid"));
    if (!run || !run->hasRacer(racerGuid))
        return;
    QJsonObject racer = run->competitorData(racerGuid);
    // A sum or count that is absent or not a number becomes 0, as does a fractional count such as
    // 1.5, and the guard then judges that 0.
    const double sum = data.value(QStringLiteral("refundSum")).toDouble(0);
    const int count = data.value(QStringLiteral("refundTicketsCount")).toInt(0);
    // Counts the queued runs that hold this racer, so the guard can weigh the refund against all
    // of them: a racer seated in three runs gives 3.
    int holders = 0;
    for (int row = 0; row < ui->lwRunsList->count(); ++row) {
        if (ui->lwRunsList->runAt(row)->hasRacer(racerGuid))
            ++holders;
    }
    const QString refused = CashDeskGuard::refundRefusal(sum, count, racer, holders);
    if (!refused.isEmpty()) {
        qWarning().noquote() << "ticket desk: cash-desk refund for" << racerGuid << "refused:" << refused;
        someError(QStringLiteral("cash-desk refund for %1 refused: %2").arg(racerGuid, refused));
        return;
    }
    // Added after the check, so the guard judged the racer's data as the run holds it. The id is
    // the one the registry gave for the token.
    racer.insert(QStringLiteral("cashierId"), cashierId);
    refundTickets(run->runQueueGuid, racerGuid, sum, count, stringOf(data, QStringLiteral("refundComment")), racer, true);
    m_payments.tellRefused(QStringLiteral("refund_tickets"));
}
