#ifndef REPLACECARSLISTMODEL_H
#define REPLACECARSLISTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QList>
#include <QString>

// One kart offered as a replacement.
struct ReplaceCarItem
{
    int carId = -1;
    int transponderId = -1;
    QString num;
    QString model;
};

// The karts of the replace-car dialog, sorted by model and then by number.
class ReplaceCarsListModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    ReplaceCarsListModel();
    ~ReplaceCarsListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void clearCars();
    void addCar(const ReplaceCarItem &car);
    void sortCars();
    ReplaceCarItem carAt(int row) const { return row >= 0 && row < rows.size() ? rows.at(row) : ReplaceCarItem(); }

private:
    QList<ReplaceCarItem> rows;
};

#endif // REPLACECARSLISTMODEL_H
