/*
 * Shows maintenance limits as a table of kart models against operations, with each row holding its
 * limits in a map keyed by operation id. A column key made of OP_ and the id links a column to its
 * map entry. Rows must exist before setOperationCell can give them cells, and setLimits fills only
 * cells that exist, so a rebuild goes models, cells, limits.
 */
#include "servicereglamentmodel.h"

#include <cstdio>

ServiceReglamentModel::ServiceReglamentModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns << ColumnInfo{QStringLiteral("#"), Qt::AlignRight, 50, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("Модель"), Qt::AlignLeft, 80, QStringLiteral("MODEL"), centred};
}

int ServiceReglamentModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// With 5400 seconds, 3 runs and 0 laps this gives "1.5 ч. 3 заезд. 0 кр."; one non-zero limit is
// enough to show all three. A translated format must keep the three conversions in this order, or
// asprintf would read the wrong arguments.
QString ServiceReglamentModel::limitsText(const OperationLimits &limits)
{
    if (limits.timeLimit == 0 && limits.runsLimit == 0 && limits.lapsLimit == 0)
        return QString();
    // printf-style on purpose: the decimal separator is always a point.
    return QString::asprintf(tr("%.1f ч. %d заезд. %d кр.").toUtf8().constData(),
                             limits.timeLimit / 3600.0, limits.runsLimit, limits.lapsLimit);
}

QVariant ServiceReglamentModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const ReglamentItem &row = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (key == QLatin1String("POS"))
        return index.row() + 1;
    if (key == QLatin1String("MODEL"))
        return row.carModel;
    if (key.startsWith(QLatin1String("OP_"))) {
        // The key OP_7 yields opId 7. A row without a cell for that operation shows a blank.
        int opId = 0;
        if (std::sscanf(key.toLatin1().constData(), "OP_%d", &opId) != 1 || !row.limits.contains(opId))
            return QString();
        return limitsText(row.limits.value(opId));
    }
    return ClearbackgroundTableModel::data(index, role);
}

void ServiceReglamentModel::addModel(const QString &model)
{
    rows.append(ReglamentItem{model, {}});
}

// The pointer leads into the row list and must not be kept across addModel or clearRows.
ServiceReglamentModel::ReglamentItem *ServiceReglamentModel::findModel(const QString &model)
{
    for (ReglamentItem &row : rows) {
        if (row.carModel == model)
            return &row;
    }
    return nullptr;
}

ServiceReglamentModel::ReglamentItem *ServiceReglamentModel::item(int row)
{
    return row >= 0 && row < rows.size() ? &rows[row] : nullptr;
}

void ServiceReglamentModel::setLimits(const QString &model, int opId, int timeLimit, int runsLimit, int lapsLimit)
{
    ReglamentItem *row = findModel(model);
    // Unknown models and operations are ignored, not created.
    if (!row || !row->limits.contains(opId))
        return;
    OperationLimits &cell = row->limits[opId];
    cell.timeLimit = timeLimit;
    cell.runsLimit = runsLimit;
    cell.lapsLimit = lapsLimit;
}

void ServiceReglamentModel::beginRebuild()
{
    beginResetModel();
}

void ServiceReglamentModel::endRebuild()
{
    endResetModel();
}

// insert replaces an existing cell, so its limits go back to zero. Rows added afterwards get no
// cell from this call.
void ServiceReglamentModel::setOperationCell(int opId, const QString &opName)
{
    for (ReglamentItem &row : rows)
        row.limits.insert(opId, OperationLimits{opId, opName, 0, 0, 0});
}

void ServiceReglamentModel::setOperationColumns(const QList<ColumnInfo> &operationColumns)
{
    columns = columns.mid(0, 2);
    columns.append(operationColumns);
}
