/*
 * Shows points by finishing position in a two-column table. The setter turns a JSON array into
 * doubles and swaps them in as the new rows; the cells are then read from that list, with the
 * position derived from the row number. The column ids given in the constructor select what a cell
 * shows.
 */
#include "assignedpointsmodel.h"

#include "formatpoints.h"

AssignedPointsModel::AssignedPointsModel()
    : RacePartsTableModel(nullptr)
{
    columns = {
        {tr("Поз."), Qt::AlignRight, 50, QStringLiteral("POS"), -1},
        {tr("Очки"), Qt::AlignRight, 100, QStringLiteral("POINTS"), -1},
    };
}

AssignedPointsModel::~AssignedPointsModel() = default;

int AssignedPointsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : points.size();
}

QVariant AssignedPointsModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && role == Qt::DisplayRole) {
        const QString &key = columns.at(index.column()).colId;
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("POINTS"))
            return formatPoints(points.at(index.row()));
    }
    return ClearbackgroundTableModel::data(index, role);
}

void AssignedPointsModel::setAssignedPoints(const QJsonArray &array)
{
    QList<double> fresh;
    // A value that is not a number becomes 0 instead of being dropped, so later positions do not
    // shift.
    for (const QJsonValue &value : array)
        fresh.append(value.toDouble(0.0));
    replaceRows(points, fresh, [](double) { return qint64(0); });
}
