#ifndef CLIENTSCHECKINLIST_H
#define CLIENTSCHECKINLIST_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

class PricesModel;
class ClientsCheckInDelegate;

// The registrations of the working day: one top row per registration, its kids below it.
class ClientsCheckInList : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    explicit ClientsCheckInList(QObject *parent = nullptr);
    ~ClientsCheckInList() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    using QObject::parent;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setPricesModel(PricesModel *model) { pricesModel = model; }
    void setUsedPinCodes(QStringList *codes) { usedPinCodes = codes; }
    void setDelegate(ClientsCheckInDelegate *d) { delegate = d; }

    // Cars available for runs per model, from a car list.
    void updateCarModels(const QJsonArray &cars);
    const QMap<QString, int> &carModelsCount() const { return carModels; }
    // Re-prices the unpaid registrations from the current price list.
    void updatePrices();

    QJsonArray toJson() const;
    // The price items on offer for this car list.
    QJsonArray priceListJson(const QJsonArray &cars) const;

signals:
    void paymentUpdate(QJsonObject json);
    void itemsDropped(QJsonArray items);
    void checkInListUpdated(QJsonArray data);
    void someError(QString errMsg);

private:
    QStringList *usedPinCodes = nullptr;
    QMap<QString, int> carModels;
    PricesModel *pricesModel = nullptr;
    ClientsCheckInDelegate *delegate = nullptr;
};

#endif // CLIENTSCHECKINLIST_H
