/*
 * Presents service records as table rows and filters them by kart model, kart number and
 * operation. The model stores the full list but reports at most shownRows rows, so the filter
 * works on that first part only. ServiceLogFilter reads the records themselves through item(), not
 * the cell texts. Its conditions must hold together, and each setter filters again at once.
 */
#include "servicelogmodel.h"

ServiceLogModel::ServiceLogModel()
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns << ColumnInfo{QStringLiteral("#"), Qt::AlignRight, 60, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("Модель"), Qt::AlignRight, 80, QStringLiteral("MODEL"), centred}
            << ColumnInfo{tr("Номер"), Qt::AlignRight, 60, QStringLiteral("NUM"), centred}
            << ColumnInfo{tr("Время"), Qt::AlignRight, 120, QStringLiteral("TIME"), centred}
            << ColumnInfo{tr("Операция"), Qt::AlignLeft, 120, QStringLiteral("OPNAME"), centred}
            << ColumnInfo{tr("Исполнитель"), Qt::AlignLeft, 160, QStringLiteral("PERSONNAME"), centred}
            << ColumnInfo{tr("Комментарий"), Qt::AlignLeft, 160, QStringLiteral("COMMENT"), centred};
}

int ServiceLogModel::rowCount(const QModelIndex &parent) const
{
    // With 500 records and shownRows at 200, views get the first 200, in the order passed to
    // setItems.
    return parent.isValid() ? 0 : qMin(rows.size(), shownRows);
}

QVariant ServiceLogModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const ServiceLogItem &r = rows.at(index.row());
    if (role == Qt::DisplayRole) {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("MODEL"))
            return r.carModel;
        if (key == QLatin1String("NUM"))
            return r.carNum;
        if (key == QLatin1String("TIME"))
            return r.opTime.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        if (key == QLatin1String("OPNAME"))
            return r.opName;
        if (key == QLatin1String("PERSONNAME"))
            return r.personName;
        if (key == QLatin1String("COMMENT"))
            return r.comment;
    }
    // An open record colours its whole row, not one cell.
    if (role == Qt::BackgroundRole && r.state == 0)
        return highlight;
    return ClearbackgroundTableModel::data(index, role);
}

void ServiceLogModel::setItems(const QList<ServiceLogItem> &items)
{
    beginResetModel();
    rows = items;
    endResetModel();
}

// Takes a row of this model; a row from the filter has to be mapped to the source first, or
// another record is removed.
void ServiceLogModel::removeItem(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    // The rows after it renumber, and an older record may move into view: a reset.
    beginResetModel();
    rows.removeAt(row);
    endResetModel();
}

QVariant ServiceLogFilter::data(const QModelIndex &index, int role) const
{
    auto *source = qobject_cast<ServiceLogModel *>(sourceModel());
    // Numbers rows by their place after filtering: if source rows 4 and 9 pass, they show 1 and 2
    // instead of 5 and 10.
    if (role == Qt::DisplayRole && source && index.isValid()
        && source->columnKey(index.column()) == QLatin1String("POS"))
        return index.row() + 1;
    return QSortFilterProxyModel::data(index, role);
}

void ServiceLogFilter::setModelFilter(const QString &model)
{
    modelFilter = model;
    invalidateFilter();
}

void ServiceLogFilter::setNumFilter(const QString &num)
{
    numFilter = num;
    invalidateFilter();
}

// Takes an operation id or one of the special values AllRecords and OpenRecords.
void ServiceLogFilter::setOperationFilter(int operation)
{
    operationFilter = operation;
    invalidateFilter();
}

void ServiceLogFilter::clearFilters()
{
    modelFilter.clear();
    numFilter.clear();
    operationFilter = AllRecords;
    invalidateFilter();
}

bool ServiceLogFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    auto *source = qobject_cast<ServiceLogModel *>(sourceModel());
    const ServiceLogModel::ServiceLogItem *r = source ? source->item(sourceRow) : nullptr;
    // Without a record there is nothing to compare, so the row is hidden.
    if (!r)
        return false;
    bool accepted = true;
    if (!modelFilter.isEmpty())
        accepted = r->carModel == modelFilter;
    // The number matches on any part, so "1" keeps karts 1, 10 and 21, while the model above must
    // match in full.
    if (!numFilter.isEmpty() && !r->carNum.contains(numFilter, Qt::CaseInsensitive))
        accepted = false;
    // The special values are tested before the id comparison, so an operation id equal to one of
    // them could not be filtered for.
    if (operationFilter == OpenRecords)
        return r->state == 0 && accepted;
    if (operationFilter == AllRecords)
        return accepted;
    // A chosen operation keeps its open and its finished records alike.
    return accepted && r->opId == operationFilter;
}
