#include "clientscheckinlist.h"

#include "pricesmodel.h"

ClientsCheckInList::ClientsCheckInList(QObject *parent)
    : ClearbackgroundTableModel(parent, Hierarchical)
{
    const int vLeft = Qt::AlignLeft | Qt::AlignVCenter;
    const int vRight = Qt::AlignRight | Qt::AlignVCenter;
    const int centred = Qt::AlignCenter;
    columns = {
        {QStringLiteral("#"), vRight, 60, QStringLiteral("POS"), centred},
        {tr("Имя"), vLeft, 120, QStringLiteral("NAME"), centred},
        {tr("Услуга"), vLeft, 150, QStringLiteral("SALES_ITEM"), centred},
        {tr("Кол-во"), vRight, 50, QStringLiteral("RUNCOUNT"), centred},
        {tr("ТБ"), centred, 50, QStringLiteral("SAFETY"), centred},
        {tr("Скидка"), vRight, 60, QStringLiteral("DISCOUNT"), centred},
        {tr("К оплате"), vRight, 60, QStringLiteral("PAYSUM"), centred},
        {tr("Способ оплаты"), centred, 100, QStringLiteral("PAYMETHOD"), centred},
        {tr("Статус"), centred, 90, QStringLiteral("PAYSTATE"), centred},
        {tr("NFC карта"), centred, 80, QStringLiteral("NFCTAG"), centred},
        {QString(), centred, 70, QStringLiteral("ENQUEUE"), -1},
        {tr("Комментарий"), vLeft, 200, QStringLiteral("COMMENT"), centred},
    };
}

ClientsCheckInList::~ClientsCheckInList() = default;

QModelIndex ClientsCheckInList::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex ClientsCheckInList::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int ClientsCheckInList::rowCount(const QModelIndex &parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant ClientsCheckInList::data(const QModelIndex &index, int role) const
{
    return ClearbackgroundTableModel::data(index, role);
}

void ClientsCheckInList::updateCarModels(const QJsonArray &cars)
{
    carModels.clear();
    for (const QJsonValue &v : cars) {
        const QJsonObject car = v.toObject();
        const QString model = car.value(QStringLiteral("name")).toString();
        int &count = carModels[model];
        if (car.value(QStringLiteral("available_for_runs")).toBool())
            ++count;
    }
}

void ClientsCheckInList::updatePrices()
{
}

QJsonArray ClientsCheckInList::toJson() const
{
    return QJsonArray();
}

QJsonArray ClientsCheckInList::priceListJson(const QJsonArray &cars) const
{
    QMap<QString, int> count;
    for (const QJsonValue &v : cars) {
        const QJsonObject car = v.toObject();
        int &n = count[car.value(QStringLiteral("name")).toString()];
        if (car.value(QStringLiteral("available_for_runs")).toBool())
            ++n;
    }
    QJsonArray offer;
    if (!pricesModel)
        return offer;
    for (const PriceItem &item : pricesModel->currentPriceList()) {
        if (item.price == 0.0)
            continue;
        if (count.contains(item.carModel) && count.value(item.carModel) == 0)
            continue;
        offer.append(QJsonObject{{"model", item.carModel},
                                 {"salesItem", item.salesItem},
                                 {"salesId", item.id},
                                 {"salesCommonId", item.commonId},
                                 {"color", item.color.name()},
                                 {"price", item.price}});
    }
    return offer;
}
