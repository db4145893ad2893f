#ifndef SERVICEREGLAMENTMODEL_H
#define SERVICEREGLAMENTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QList>
#include <QMap>
#include <QString>

// The maintenance schedule: one row per kart model, one cell per service operation with the
// limits of driving time, runs and laps after which the operation falls due.
class ServiceReglamentModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct OperationLimits
    {
        int opId = -1;
        QString opName;
        int timeLimit = 0; // seconds; 0: no limit
        int runsLimit = 0;
        int lapsLimit = 0;
    };

    struct ReglamentItem
    {
        QString carModel;
        QMap<int, OperationLimits> limits;
    };

    explicit ServiceReglamentModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void addModel(const QString &model);
    ReglamentItem *findModel(const QString &model);
    void setLimits(const QString &model, int opId, int timeLimit, int runsLimit, int lapsLimit);

    // The settings page rebuilds rows and columns as a whole.
    void beginRebuild();
    void endRebuild();
    void clearRows() { rows.clear(); }
    void setOperationCell(int opId, const QString &opName);
    // Keeps the first two columns and appends one per operation.
    void setOperationColumns(const QList<ColumnInfo> &operationColumns);
    void cellChanged(const QModelIndex &index) { emit dataChanged(index, index); }

    const QList<ReglamentItem> &items() const { return rows; }
    ReglamentItem *item(int row);

    // Text of a schedule cell: hours, runs and laps, empty when there is no limit.
    static QString limitsText(const OperationLimits &limits);

private:
    QList<ReglamentItem> rows;
};

#endif // SERVICEREGLAMENTMODEL_H
