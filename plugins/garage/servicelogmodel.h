#ifndef SERVICELOGMODEL_H
#define SERVICELOGMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QString>

// The service log: every maintenance record, newest first; open ones highlighted.
class ServiceLogModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    struct ServiceLogItem
    {
        int id = -1;
        int carId = -1;
        int remoteId = -1;  // id at the online service; -1 until it has seen the record
        int state = 0;
        int opId = -1;
        QString carNum;
        QString carModel;
        QDateTime opTime;   // local time
        QString opName;
        QString personName;
        QString comment;
    };

    // Only the newest records are shown and filtered.
    static constexpr int shownRows = 1000;

    ServiceLogModel();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setItems(const QList<ServiceLogItem> &items);
    void removeItem(int row);
    const ServiceLogItem *item(int row) const { return row >= 0 && row < rows.size() ? &rows.at(row) : nullptr; }

private:
    QBrush highlight{QColor(255, 127, 127)};
    QList<ServiceLogItem> rows;
};

Q_DECLARE_METATYPE(ServiceLogModel::ServiceLogItem)
Q_DECLARE_METATYPE(QList<ServiceLogModel::ServiceLogItem>)

// Narrows the log by kart model, kart number and operation.
class ServiceLogFilter : public QSortFilterProxyModel
{
public:
    static constexpr int AllRecords = -2;
    static constexpr int OpenRecords = -3;

    using QSortFilterProxyModel::QSortFilterProxyModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setModelFilter(const QString &model);
    void setNumFilter(const QString &num);
    void setOperationFilter(int operation);
    void clearFilters();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString modelFilter;
    QString numFilter;
    int operationFilter = AllRecords;
};

#endif // SERVICELOGMODEL_H
