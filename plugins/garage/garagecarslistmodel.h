/*
 * Declares the table model that loadCars fills from a JSON car list and that the garage tab shows
 * in its two car views. Selected rows are turned back into ids by getCarsIds, while containsCar
 * answers for a single id.
 */
#ifndef GARAGECARSLISTMODEL_H
#define GARAGECARSLISTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QModelIndexList>

// The garage's list of karts, all of them or only those available for runs.
class GarageCarsListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct CarsListItem
    {
        int id = -1;
        QString name;
        QString num;
        QString carGuid;
        bool available = true;
    };

    GarageCarsListModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void loadCars(const QJsonObject &carsList, bool onlyAvailable);
    QJsonArray getCarsIds(const QModelIndexList &rows) const;
    bool containsCar(int carId) const;
    // Returns a reference to the live list, so copy whatever must outlast a later change of the
    // rows.
    const QList<CarsListItem> &items() const { return rows; }

private:
    void orderRows(int column, Qt::SortOrder order);

    QList<CarsListItem> rows;
    QBrush unavailable{QColor(192, 192, 192)};
};

#endif // GARAGECARSLISTMODEL_H
