// What the self-service kiosks ask the desk: who holds a ticket and which cars of the racer's
// model are free in the head run, and seating a racer in the kart whose label was scanned.
#include "ticketpluginform.h"
#include "ui_ticketpluginform.h"

#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"

namespace {

const QString keyStatus = QStringLiteral("status");
const QString keyMessage = QStringLiteral("message");
const QString keyUuid = QStringLiteral("uuid");
const QString keyCarModel = QStringLiteral("carModel");
const QString keyName = QStringLiteral("name");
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

QString carEntries(const RunContainerWidget *head, const QJsonArray &ids)
{
    QStringList entries;
    for (const QJsonValue &v : ids) {
        const int id = v.toInt(-1);
        const QJsonObject car = head->carsById.value(id);
        const QString num = car.isEmpty() ? QString() : car.value(QStringLiteral("num")).toVariant().toString();
        entries.append(num + QStringLiteral(" - ") + QString::number(id));
    }
    return entries.join(QLatin1Char(','));
}

} // namespace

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
    if (!runQueueGuid.isEmpty()) {
        if (RunContainerWidget *r = queuedRun(runQueueGuid)) {
            for (int i = 0; i < r->competitors.size(); ++i) {
                if (competitorMatches(r->competitors.at(i).json, query))
                    return found(r, i);
            }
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
            RunContainerWidget *target =
                runQueueGuid == currentRunGuid ? list->runAt(0) : queuedRun(runQueueGuid);
            if (!target)
                continue;
            if (target == r)
                return found(r, i);
            // The racer moves to the run asked for, whatever its lock or size.
            const QJsonObject json = r->competitors.at(i).json;
            r->removeCompetitorAt(i);
            target->addCompetitor(json, false);
            return found(target, target->competitors.size() - 1);
        }
    }
    return false;
}

QString TicketPluginForm::checkTicket(const QString &pin)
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

    QJsonObject answer;
    QueueCompetitor competitor;
    RunContainerWidget *head = ui->lwRunsList->count() > 0 ? ui->lwRunsList->runAt(0) : nullptr;
    QString avail;
    QString busy;
    if (!findQueuedCompetitor(query, &competitor, nullptr, QString())) {
        answer.insert(keyStatus, QStringLiteral("fail"));
        answer.insert(keyMessage, tr("Билет недействителен!"));
    } else {
        const QJsonObject &c = competitor.json;
        QStringList name;
        for (const QString &part : {c.value(QStringLiteral("lastName")).toString(), c.value(QStringLiteral("firstName")).toString()}) {
            if (!part.isEmpty())
                name.append(part);
        }
        const QString model = c.value(keyCarModel).toString();
        answer.insert(keyStatus, QStringLiteral("ok"));
        answer.insert(keyName, name.join(QLatin1Char(' ')));
        answer.insert(keyUuid, c.value(keyUuid).toString());
        answer.insert(keyCarModel, model);
        if (head) {
            QJsonArray busyIds;
            for (const QueueCompetitor &other : qAsConst(head->competitors)) {
                const int carId = other.json.value(QStringLiteral("carId")).toInt(-1);
                if (carId != -1 && other.json.value(keyCarModel).toString() == model)
                    busyIds.append(carId);
            }
            QJsonArray availIds;
            for (auto it = head->carsById.cbegin(); it != head->carsById.cend(); ++it) {
                if (it.value().value(QStringLiteral("name")).toString() == model && !busyIds.contains(it.key()))
                    availIds.append(it.key());
            }
            avail = carEntries(head, availIds);
            busy = carEntries(head, busyIds);
        }
    }

    QString text;
    for (const QString &key : {keyStatus, keyMessage, keyUuid, keyCarModel, keyName})
        text += QStringLiteral("%1:%2\t").arg(key, answer.value(key).toString());
    text += QStringLiteral("avail:%1\t").arg(avail);
    text += QStringLiteral("busy:%1\t").arg(busy);
    return text;
}

QString TicketPluginForm::kioskSeatAnswer(const QJsonObject &seat)
{
    const QJsonObject carData = seat.value(QStringLiteral("carData")).toObject();
    const QJsonObject request{{"racerUuid", seat.value(keyUuid)},
                              {"carId", carData.value(QStringLiteral("carId"))},
                              {"carModel", carData.value(QStringLiteral("model"))},
                              {"trackId", trackId},
                              {"request", "setRacer"},
                              {"manual", seat.value(QStringLiteral("manual"))},
                              {"runQueueGuid", currentRunGuid}};
    const QJsonObject answer = processRemoteControlRequest(request);
    return QStringLiteral("status:%1\t").arg(answer.value(keyStatus).toString())
        + QStringLiteral("message:%1\t").arg(answer.value(keyMessage).toString());
}
