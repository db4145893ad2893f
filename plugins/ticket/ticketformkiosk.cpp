// What the self-service kiosks ask the desk: who holds a ticket, and seating a racer in the kart
// whose label was scanned; KioskAnswer words the answers.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "kioskanswer.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

namespace {

const QString keyUuid = QStringLiteral("uuid");
const QString keyPinCodes = QStringLiteral("pinCodes");
const QString keyNfcUid = QStringLiteral("nfcUid");
const QString currentRunGuid = QStringLiteral("current");

// Empty query keys never match: racers without a code or a card would all answer.
bool competitorMatches(const QJsonObject &competitor, const QJsonObject &query)
{
    const QString racerUuid = query.value(QStringLiteral("racerUuid")).toString();
    if (!racerUuid.isEmpty() && competitor.value(keyUuid).toString() == racerUuid)
        return true;
    const QString pin = query.value(QStringLiteral("pinCode")).toString();
    if (!pin.isEmpty()) {
        const QJsonArray pins = competitor.value(keyPinCodes).toArray();
        for (const QJsonValue &p : pins) {
            if (p.toVariant().toString() == pin)
                return true;
        }
    }
    const QString nfc = query.value(keyNfcUid).toString();
    return !nfc.isEmpty() && competitor.value(keyNfcUid).toString() == nfc;
}

} // namespace

RunContainerWidget *TicketPluginForm::requestedRun(const QString &guid) const
{
    return guid == currentRunGuid ? m_queue.seatRun() : queuedRun(guid);
}

bool TicketPluginForm::findQueuedCompetitor(const QJsonObject &query, QueueCompetitor *competitor,
                                            RunContainerWidget **run, const QString &runQueueGuid)
{
    QRunQueueListWidget *list = ui->lwRunsList;
    auto found = [&](RunContainerWidget *r, int index) {
        if (competitor)
            *competitor = r->competitors.at(index);
        if (run)
            *run = r;
        return true;
    };
    RunContainerWidget *target = runQueueGuid.isEmpty() ? nullptr : requestedRun(runQueueGuid);
    if (target) {
        for (int i = 0; i < target->competitors.size(); ++i) {
            if (competitorMatches(target->competitors.at(i).json, query))
                return found(target, i);
        }
    }
    for (int row = 0; row < list->count(); ++row) {
        RunContainerWidget *r = list->runAt(row);
        if (!r)
            continue;
        for (int i = 0; i < r->competitors.size(); ++i) {
            if (!competitorMatches(r->competitors.at(i).json, query))
                continue;
            if (runQueueGuid.isEmpty())
                return found(r, i);
            // A racer moves only between runs still waiting: one on track keeps its racers, and
            // none is put into it.
            if (!target || r->hasStarted() || target->hasStarted())
                continue;
            // The racer moves to the run asked for, whatever its lock or size.
            const QJsonObject json = r->competitors.at(i).json;
            r->removeCompetitorAt(i);
            target->addCompetitor(json, false);
            return found(target, target->competitors.size() - 1);
        }
    }
    return false;
}

QString TicketPluginForm::checkTicket(const QString &pin, QString *uuid)
{
    const QJsonObject query{{"pinCode", pin}, {"runQueueGuid", currentRunGuid}};
    CheckInItem *record = nullptr;
    const bool paid = m_checkInList.findTicket(query, QString(), &record);
    if (paid && record && !record->inRun) {
        const QJsonArray seat{record->toJson(&m_pricesModel)};
        seatRacersIntoRuns(seat, 1, -1);
        m_checkInList.itemsDroppedOut(seat);
        runQueueChanged();
    }

    QueueCompetitor competitor;
    const bool found = findQueuedCompetitor(query, &competitor, nullptr, QString());
    if (uuid)
        *uuid = found ? competitor.json.value(keyUuid).toString() : QString();
    // The karts are those of the run the kiosk will seat him in.
    return KioskAnswer::ticketCheck(found ? &competitor.json : nullptr, requestedRun(currentRunGuid),
                                    tr("Билет недействителен!"));
}

QString TicketPluginForm::kioskSeatAnswer(const QJsonObject &seat, bool pinChecked)
{
    // A uuid alone is no ticket: every client of the local link sees the queue's uuids.
    if (!pinChecked)
        return KioskAnswer::seatResult({{"status", "fail"}, {"message", tr("Билет недействителен!")}});
    return KioskAnswer::seatResult(processRemoteControlRequest(KioskAnswer::seatRequest(seat, trackId, currentRunGuid)));
}
