#ifndef CARSLISTMODEL_H
#define CARSLISTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonObject>
#include <QList>
#include <QModelIndexList>

// One kart of a kart chooser list. Two items are the same kart when their ids are equal.
struct CarsListItem
{
    int id = -1;
    QString num;
    QString name;
    bool isBusy = false;

    bool operator==(const CarsListItem &other) const { return id == other.id; }
};

// The karts of the run's kart chooser (park and run lists). Rows stay sorted by model name
// and then by kart number in natural numeric order; busy karts are painted red and stay put.
// The sort column and order are shared by every instance, so both lists sort alike.
class CarsListModel : public ClearbackgroundTableModel
{
public:
    CarsListModel();
    ~CarsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setCarsList(const QList<QJsonObject> &list);
    void addCars(const QList<CarsListItem> &items);
    void removeCars(const QModelIndexList &indexes);
    QList<CarsListItem> getCars(const QModelIndexList &indexes) const;
    QList<QJsonObject> getCarsJsonList() const;

    // The shared sort setting.
    static int sortColumn();
    static Qt::SortOrder sortOrder();

    // Number part of a kart number: its digits only, 0 when there are none or too many.
    static int numberKey(const QString &num);

private:
    void sortRows();

    QList<CarsListItem> rows;
    QBrush busyBrush;
};

#endif // CARSLISTMODEL_H
