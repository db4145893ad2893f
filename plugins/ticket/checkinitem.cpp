/*
 * Holds a registration or a kid and converts it to and from its JSON form. toJson() gathers what
 * the form depends on into a JsonSource, compares that with the source of the last form and builds
 * anew only on a difference. The source includes values from the price list and the parent, so a
 * change there also reaches the form without any notice to this record. fromJson() fills the plain
 * fields only; linking kids and parents is left to the caller.
 */
#include "checkinitem.h"

#include "pricesmodel.h"

#include <QJsonArray>

#include <tuple>

// Everything the JSON form of a record is made of. The form is built from this alone, so a
// source equal to the last one gives the same form.
struct CheckInItem::JsonSource
{
    // toJson() fills this struct by position, so the order of the fields must match its
    // initializer list. Two neighbours of the same type, swapped in one place only, would compile
    // and exchange their values.
    QString firstName;
    QString lastName;
    QString midName;
    QString salesItem;
    qint32 salesId;
    qint32 salesCommonId;
    QString carModel;
    QString carNum;
    qint32 carId;
    double paySum;
    double price;
    QString discountValue;
    QColor color;
    QString payMethod;
    bool payState;
    qint32 cashierId;
    QString uuid;
    QString nfcUid;
    bool validSafetyAgreement;
    QStringList pinCodes;
    quint64 regTime;
    qint32 clientId;
    qint32 runCount;
    QString comment;
    bool hasPrices;
    int priceType;
    bool hasParent;
    QString parentUuid;
    QString parentFirstName;
    QString parentLastName;
    QString parentMidName;

    // A field that json() uses must also be listed here. Otherwise a change in it alone compares
    // equal, and toJson() keeps returning the old form.
    auto tied() const
    {
        return std::tie(firstName, lastName, midName, salesItem, salesId, salesCommonId, carModel, carNum, carId, paySum,
                        price, discountValue, color, payMethod, payState, cashierId, uuid, nfcUid, validSafetyAgreement, pinCodes,
                        regTime, clientId, runCount, comment, hasPrices, priceType, hasParent, parentUuid,
                        parentFirstName, parentLastName, parentMidName);
    }
    bool operator==(const JsonSource &other) const { return tied() == other.tied(); }

    QJsonObject json() const
    {
        QJsonArray codes;
        for (const QString &code : pinCodes)
            codes.append(code);
        // An opaque colour is written as #rrggbb, one with transparency as #aarrggbb. The name key
        // joins last and first name with a blank, which stays even when one of them is empty.
        // regTime is cast because QJsonValue takes signed 64-bit integers, not unsigned ones.
        QJsonObject json{{QStringLiteral("firstName"), firstName},
                         {QStringLiteral("lastName"), lastName},
                         {QStringLiteral("midName"), midName},
                         {QStringLiteral("salesItem"), salesItem},
                         {QStringLiteral("salesId"), salesId},
                         {QStringLiteral("salesCommonId"), salesCommonId},
                         {QStringLiteral("carModel"), carModel},
                         {QStringLiteral("carNum"), carNum},
                         {QStringLiteral("carId"), carId},
                         {QStringLiteral("paySum"), paySum},
                         {QStringLiteral("price"), price},
                         {QStringLiteral("discountValue"), discountValue},
                         {QStringLiteral("color"), color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb)},
                         {QStringLiteral("payMethod"), payMethod},
                         {QStringLiteral("payState"), payState},
                         {QStringLiteral("uuid"), uuid},
                         {QStringLiteral("name"), lastName + QLatin1Char(' ') + firstName},
                         {QStringLiteral("nfcUid"), nfcUid},
                         {QStringLiteral("validSafetyAgreement"), validSafetyAgreement},
                         {QStringLiteral("pinCodes"), codes},
                         {QStringLiteral("regTime"), static_cast<qint64>(regTime)},
                         {QStringLiteral("clientId"), clientId},
                         {QStringLiteral("runCount"), runCount},
                         {QStringLiteral("comment"), comment}};
        // Without a price list the key is left out, so a reader can tell "no price type" from type
        // 0.
        if (hasPrices)
            json.insert(QStringLiteral("priceType"), priceType);
        // Who took the payment goes with the racer into the runs and the state files, so a
        // payment that is lost can be named with its cashier.
        if (payState && cashierId != -1)
            json.insert(QStringLiteral("cashierId"), cashierId);
        // Only a kid linked through the parent pointer gets these keys; the record's own
        // parentUuid and parent name fields, filled by fromJson(), are not used here.
        if (hasParent) {
            json.insert(QStringLiteral("parentUuid"), parentUuid);
            json.insert(QStringLiteral("parentFirstName"), parentFirstName);
            json.insert(QStringLiteral("parentLastName"), parentLastName);
            json.insert(QStringLiteral("parentMidName"), parentMidName);
        }
        return json;
    }
};

// The last form together with the source it was built from; both are replaced together, so they
// match.
struct CheckInItem::JsonCache
{
    JsonSource source;
    QJsonObject json;
};

CheckInItem::CheckInItem() = default;

// Deleting a registration deletes its kids, so pointers to them must not be used afterwards. A kid
// does not own its parent.
CheckInItem::~CheckInItem()
{
    qDeleteAll(subItems);
}

QJsonObject CheckInItem::toJson(const PricesModel *prices) const
{
    // The parent's names are copied in, so renaming the parent makes the forms of its kids differ
    // and be rebuilt.
    JsonSource source{firstName,
                      lastName,
                      midName,
                      salesItem,
                      salesId,
                      prices ? prices->priceItemById(salesId).commonId : -1,
                      carModel,
                      carNum,
                      carId,
                      paySum,
                      price,
                      discountValue,
                      color,
                      payMethod,
                      payState,
                      cashierId,
                      uuid,
                      nfcUid,
                      validSafetyAgreement,
                      pinCodes,
                      regTime,
                      clientId,
                      runCount,
                      comment,
                      prices != nullptr,
                      prices ? prices->currentPriceType() : 0,
                      parent != nullptr,
                      parent ? parent->uuid : QString(),
                      parent ? parent->firstName : QString(),
                      parent ? parent->lastName : QString(),
                      parent ? parent->midName : QString()};
    // One form is remembered. Calling in turn with and without a price list changes hasPrices each
    // time and so rebuilds each time. The method is const but writes the cache, so two threads
    // must not call it on the same record at once.
    if (!jsonCache || !(jsonCache->source == source)) {
        // The form is built before source is moved into the cache; after the move its strings
        // could no longer be relied on.
        QJsonObject json = source.json();
        jsonCache.reset(new JsonCache{std::move(source), std::move(json)});
    }
    // QJsonObject is implicitly shared: the copy is cheap, and a caller that edits it detaches
    // without touching the cache.
    return jsonCache->json;
}

namespace {

// Only a JSON number counts: "7" as text gives the fallback, and so does a number that is not
// whole, such as 2.5.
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

// Expects a fresh record: PIN codes are appended to those already held, while inRun, row, parent
// and subItems keep their values. Missing keys overwrite the defaults too, so a missing colour
// leaves an invalid QColor instead of white.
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
    // The discount may come as a number or as text. Missing or null gives an empty string, not the
    // "0" of a new record.
    const QJsonValue discount = json.value(QLatin1String("discountValue"));
    discountValue = discount.isUndefined() || discount.isNull() ? QString() : discount.toVariant().toString();
    color = QColor(json.value(QLatin1String("color")).toString());
    payState = json.value(QLatin1String("payState")).toBool(false);
    cashierId = intOr(json, "cashierId", -1);
    validSafetyAgreement = json.value(QLatin1String("validSafetyAgreement")).toBool(false);
    regTime = static_cast<quint64>(json.value(QLatin1String("regTime")).toVariant().toULongLong());
    // A form without a run count stands for one run, while a newly created record starts at 0.
    runCount = intOr(json, "runCount", 1);
    // The list gets one entry per run. With runCount 3 and one code it becomes that code and two
    // empty strings; with runCount 2 and three codes the third is dropped; with runCount 0 and one
    // code that code is kept.
    const QJsonArray codes = json.value(QLatin1String("pinCodes")).toArray();
    // A record without runs still holds its one code.
    for (int i = 0; i < qMax(runCount, codes.isEmpty() ? runCount : 1); ++i)
        pinCodes.append(i < codes.size() ? codes.at(i).toVariant().toString() : QString());
    // These only name the parent. The parent pointer stays as it was, so isPaid() does not follow
    // the parent until the caller links the two.
    parentUuid = text(json, "parentUuid");
    parentFirstName = text(json, "parentFirstName");
    parentLastName = text(json, "parentLastName");
    parentMidName = text(json, "parentMidName");
}

// Splitting keeps empty parts, so double blanks survive the join. "anna-MARIA  lee" becomes
// "Anna-maria  Lee".
QString capitalizeName(const QString &name)
{
    QStringList parts = name.split(QLatin1Char(' '));
    for (QString &part : parts) {
        part = part.toLower();
        // Two blanks in a row yield an empty part, which has no first character to read.
        if (!part.isEmpty())
            part[0] = part.at(0).toUpper();
    }
    return parts.join(QLatin1Char(' '));
}
