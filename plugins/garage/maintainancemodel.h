#ifndef MAINTAINANCEMODEL_H
#define MAINTAINANCEMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSortFilterProxyModel>
#include <QString>

#include <functional>

class MaintainanceDelegate;
class MaintainanceFilterProxy;
class QTreeView;

// The maintenance table: one row per kart, one column per service operation with the kart's
// latest record of it and what it has driven since.
class MaintainanceModel : public ClearbackgroundTableModel
{
    Q_OBJECT
public:
    // Item flags outside Qt's range: the garage view shows its buttons by them.
    static constexpr int ServiceCellFlag = 0x10000;
    static constexpr int AttentionCellFlag = 0x20000;

    // A car's latest record of one operation and what the car has driven since.
    struct OperationStatus
    {
        int opId = -1;
        QDateTime opTime;   // local time; invalid when the record has no time
        int totalTime = 0;  // seconds
        int runs = 0;
        int laps = 0;
        int state = 0;      // 0 open, 1 done
        QString comment;
        int localId = -1;
    };

    struct MaintainanceItem
    {
        int carId = -1;
        QString carNum;
        QString carModel;
        QMap<int, OperationStatus> opsStatus; // key -1: complaints and tasks for the mechanic
    };

    explicit MaintainanceModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setItems(const QList<MaintainanceItem> &items);
    void setOperationColumns(MaintainanceDelegate *delegate, QTreeView *view);
    void setSortKind(int kind);
    const MaintainanceItem *findItem(int carId) const;
    // A service just stored shows its time at once, until the next recount brings the figures.
    void showServiceTime(int carId, int opId, const QDateTime &when);
    const MaintainanceItem *item(int row) const { return row >= 0 && row < rows.size() ? &rows.at(row) : nullptr; }

    // The operation id of a column key "OP_<id>", -1 when the key names none.
    static int operationOfKey(const QString &key);

    MaintainanceFilterProxy *proxyModel = nullptr;

private:
    void sortRows();
    // Runs change, sorts, and moves persistent indexes to the same kart, as one layout change.
    void reorder(const std::function<void()> &change);

    QBrush highlight{QColor(255, 127, 127)};
    QList<MaintainanceItem> rows;
    int sortKind = 0;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
};

Q_DECLARE_METATYPE(MaintainanceModel::MaintainanceItem)
Q_DECLARE_METATYPE(QList<MaintainanceModel::MaintainanceItem>)

class ServiceReglamentModel;

// Filters the maintenance table by kart model and by whether a service is due.
class MaintainanceFilterProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setModelFilter(const QString &model, int choice);
    void setServiceStateFilter(int state);
    void clearFilters();
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    ServiceReglamentModel *reglamentModel = nullptr;
    MaintainanceModel *maintainanceModel = nullptr;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString modelFilter;
    int serviceStateFilter = 0;
};

#endif // MAINTAINANCEMODEL_H
