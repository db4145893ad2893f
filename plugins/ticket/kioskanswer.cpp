/*
 * Translates between the desk's JSON and the key:value text, each field ended by a tab, that
 * answers a kiosk. A ticket check yields the racer's data with the free and held karts of a run; a
 * seat choice is reshaped into a setRacer request, and the answer to a request is cut down to its
 * status and message. The functions work on their arguments alone and keep no state between calls.
 */
#include "kioskanswer.h"

#include "runcontainerwidget.h"

#include <QJsonArray>
#include <QStringList>

namespace {

const QString keyStatus = QStringLiteral("status");
const QString keyMessage = QStringLiteral("message");
const QString keyUuid = QStringLiteral("uuid");
const QString keyCarModel = QStringLiteral("carModel");
const QString keyName = QStringLiteral("name");

// A kart with num 5 and id 12 reads "5 - 12". An id that carsById does not hold keeps its entry
// with the number left blank, so a held kart does not drop out of the list.
QString carEntries(const RunContainerWidget *run, const QJsonArray &ids)
{
    QStringList entries;
    for (const QJsonValue &v : ids) {
        const int id = v.toInt(-1);
        const QJsonObject car = run->carsById.value(id);
        const QString num = car.isEmpty() ? QString() : car.value(QStringLiteral("num")).toVariant().toString();
        entries.append(num + QStringLiteral(" - ") + QString::number(id));
    }
    return entries.join(QLatin1Char(','));
}

} // namespace

QString KioskAnswer::ticketCheck(const QJsonObject *competitor, const RunContainerWidget *run, const QString &invalidText)
{
    QJsonObject answer;
    QString avail;
    QString busy;
    if (!competitor) {
        answer.insert(keyStatus, QStringLiteral("fail"));
        answer.insert(keyMessage, invalidText);
    } else {
        const QJsonObject &c = *competitor;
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
        // Without a run the status is still ok, and both kart lists stay empty.
        if (run) {
            // Every kart held in the run is busy, whoever's model it is: the kiosk's seat is
            // refused for it.
            const QJsonArray busyIds = run->busyCarIds(QString());
            QJsonArray availIds;
            // With karts 1 and 2 of the racer's model, kart 3 of another, and 2 and 3 held, avail
            // lists only 1 while busy lists 2 and 3.
            for (auto it = run->carsById.cbegin(); it != run->carsById.cend(); ++it) {
                if (it.value().value(QStringLiteral("name")).toString() == model && !busyIds.contains(it.key()))
                    availIds.append(it.key());
            }
            avail = carEntries(run, availIds);
            busy = carEntries(run, busyIds);
        }
    }

    QString text;
    // The explicit list fixes the field order, which QJsonObject would not keep. A key absent from
    // the answer gives an empty value, so a failed check has the same seven fields as a good one.
    // Filling both places in one arg call keeps a %2 inside a value from being replaced.
    for (const QString &key : {keyStatus, keyMessage, keyUuid, keyCarModel, keyName})
        text += QStringLiteral("%1:%2\t").arg(key, answer.value(key).toString());
    text += QStringLiteral("avail:%1\t").arg(avail);
    text += QStringLiteral("busy:%1\t").arg(busy);
    return text;
}

QJsonObject KioskAnswer::seatRequest(const QJsonObject &seat, const QString &trackId, const QString &currentRunGuid)
{
    const QJsonObject carData = seat.value(QStringLiteral("carData")).toObject();
    // The nested carData is flattened here. Values are handed on with their JSON type, and one the
    // seat lacks is Undefined, which QJsonObject leaves out of the request.
    return {{"racerUuid", seat.value(keyUuid)},
            {"carId", carData.value(QStringLiteral("carId"))},
            {"carModel", carData.value(QStringLiteral("model"))},
            {"trackId", trackId},
            {"request", "setRacer"},
            {"manual", seat.value(QStringLiteral("manual"))},
            {"runQueueGuid", currentRunGuid}};
}

QString KioskAnswer::seatResult(const QJsonObject &answer)
{
    // Each field is filled before the two are joined, so a %1 in the status cannot swallow the
    // message.
    return QStringLiteral("status:%1\t").arg(answer.value(keyStatus).toString())
        + QStringLiteral("message:%1\t").arg(answer.value(keyMessage).toString());
}
