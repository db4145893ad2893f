#ifndef CHECKINITEM_H
#define CHECKINITEM_H

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class PricesModel;

// One registration at the desk, or one kid of a registration (then `parent` is set).
// The JSON form is the client ticket shared by the list, the clients, the printer and the queue.
class CheckInItem
{
public:
    CheckInItem();
    ~CheckInItem();
    CheckInItem(const CheckInItem &) = delete;
    CheckInItem &operator=(const CheckInItem &) = delete;

    QString firstName;
    QString lastName;
    QString midName;
    QString salesItem;
    qint32 salesId = -1;
    QString carModel;
    QString carNum;
    qint32 carId = -1;
    double paySum = 0.0;
    double price = 0.0;
    qint32 runCount = 0;
    QString discountValue = QStringLiteral("0");
    QColor color = QColor(Qt::white);
    QStringList pinCodes;
    QString payMethod;
    QList<CheckInItem *> subItems;  // owned
    qint32 row = -1;
    CheckInItem *parent = nullptr;
    QMap<QString, qint32> cellStates;
    bool payState = false;
    qint32 cashierId = -1; // who took the payment (-1: the desk itself)
    QString uuid;
    bool inRun = false;
    quint64 regTime = 0;
    qint32 clientId = -1;
    QString parentUuid;
    QString parentFirstName;
    QString parentLastName;
    QString parentMidName;
    QString nfcUid;
    QString comment;
    bool validSafetyAgreement = false;

    // Paid means the registration is paid; a kid follows its registration.
    bool isPaid() const { return parent ? parent->payState : payState; }
    // A paid or placed record keeps what was sold; only its comment may change.
    bool isLocked() const { return inRun || isPaid(); }

    // Built again only when something it shows changed since the last call; otherwise the last
    // form is shared (lists of hundreds of records are sent and saved at every change).
    QJsonObject toJson(const PricesModel *prices = nullptr) const;
    void fromJson(const QJsonObject &json);

private:
    struct JsonSource;
    struct JsonCache;
    mutable std::unique_ptr<JsonCache> jsonCache;
};

// A kid as the add-racer form and the registration JSON hand it over.
struct KidItem
{
    QString firstName;
    QString lastName;
    QString midName;
    QString uuid;
    qint32 salesCommonId = -1;
    qint32 runCount = 0;
    qint32 clientId = -1;
};

// Capitalises every blank-separated word; other separators keep the rest in lower case.
QString capitalizeName(const QString &name);

#endif // CHECKINITEM_H
