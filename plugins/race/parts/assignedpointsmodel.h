#ifndef ASSIGNEDPOINTSMODEL_H
#define ASSIGNEDPOINTSMODEL_H

#include "racepartstablemodel.h"

#include <QJsonArray>
#include <QList>

// The points a scheme's test run gives to each finishing position: row i is position i + 1.
class AssignedPointsModel : public RacePartsTableModel
{
public:
    AssignedPointsModel();
    ~AssignedPointsModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setAssignedPoints(const QJsonArray &points);

private:
    QList<double> points;
};

#endif // ASSIGNEDPOINTSMODEL_H
