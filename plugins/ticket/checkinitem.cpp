#include "checkinitem.h"

#include "pricesmodel.h"

#include <QJsonArray>

CheckInItem::~CheckInItem()
{
    qDeleteAll(subItems);
}

QJsonObject CheckInItem::toJson(const PricesModel *prices) const
{
    QJsonArray codes;
    for (const QString &code : pinCodes)
        codes.append(code);
    QJsonObject json{{"firstName", firstName},
                     {"lastName", lastName},
                     {"midName", midName},
                     {"salesItem", salesItem},
                     {"salesId", salesId},
                     {"salesCommonId", prices ? prices->priceItemById(salesId).commonId : -1},
                     {"carModel", carModel},
                     {"carNum", carNum},
                     {"carId", carId},
                     {"paySum", paySum},
                     {"price", price},
                     {"discountValue", discountValue},
                     {"color", color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb)},
                     {"payMethod", payMethod},
                     {"payState", payState},
                     {"uuid", uuid},
                     {"name", lastName + QLatin1Char(' ') + firstName},
                     {"nfcUid", nfcUid},
                     {"validSafetyAgreement", validSafetyAgreement},
                     {"pinCodes", codes},
                     {"regTime", static_cast<qint64>(regTime)},
                     {"clientId", clientId},
                     {"runCount", runCount},
                     {"comment", comment}};
    if (prices)
        json.insert(QStringLiteral("priceType"), prices->currentPriceType());
    if (parent) {
        json.insert(QStringLiteral("parentUuid"), parent->uuid);
        json.insert(QStringLiteral("parentFirstName"), parent->firstName);
        json.insert(QStringLiteral("parentLastName"), parent->lastName);
        json.insert(QStringLiteral("parentMidName"), parent->midName);
    }
    return json;
}

namespace {

qint32 intOr(const QJsonObject &json, const char *key, qint32 fallback)
{
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

QString text(const QJsonObject &json, const char *key)
{
    return json.value(QLatin1String(key)).toString();
}

} // namespace

void CheckInItem::fromJson(const QJsonObject &json)
{
    firstName = text(json, "firstName");
    lastName = text(json, "lastName");
    midName = text(json, "midName");
    salesItem = text(json, "salesItem");
    carModel = text(json, "carModel");
    carNum = text(json, "carNum");
    payMethod = text(json, "payMethod");
    uuid = text(json, "uuid");
    nfcUid = text(json, "nfcUid");
    comment = text(json, "comment");
    salesId = intOr(json, "salesId", -1);
    carId = intOr(json, "carId", -1);
    clientId = intOr(json, "clientId", -1);
    paySum = json.value(QLatin1String("paySum")).toDouble(0.0);
    price = json.value(QLatin1String("price")).toDouble(0.0);
    const QJsonValue discount = json.value(QLatin1String("discountValue"));
    discountValue = discount.isUndefined() || discount.isNull() ? QString() : discount.toVariant().toString();
    color = QColor(json.value(QLatin1String("color")).toString());
    payState = json.value(QLatin1String("payState")).toBool(false);
    validSafetyAgreement = json.value(QLatin1String("validSafetyAgreement")).toBool(false);
    regTime = static_cast<quint64>(json.value(QLatin1String("regTime")).toVariant().toULongLong());
    runCount = intOr(json, "runCount", 1);
    const QJsonArray codes = json.value(QLatin1String("pinCodes")).toArray();
    // A record without runs still holds its one code.
    for (int i = 0; i < qMax(runCount, codes.isEmpty() ? runCount : 1); ++i)
        pinCodes.append(i < codes.size() ? codes.at(i).toVariant().toString() : QString());
    parentUuid = text(json, "parentUuid");
    parentFirstName = text(json, "parentFirstName");
    parentLastName = text(json, "parentLastName");
    parentMidName = text(json, "parentMidName");
}

QString capitalizeName(const QString &name)
{
    QStringList parts = name.split(QLatin1Char(' '));
    for (QString &part : parts) {
        part = part.toLower();
        if (!part.isEmpty())
            part[0] = part.at(0).toUpper();
    }
    return parts.join(QLatin1Char(' '));
}
