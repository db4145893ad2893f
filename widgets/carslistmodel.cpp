/*
 * Holds the karts of a chooser list as rows, and answers a view with their position, model and
 * number. Karts come in as JSON through setCarsList() or as items through addCars(), and both
 * paths end in sortRows(), which also moves the persistent indexes. getCars() and removeCars()
 * take a view's indexes, so karts can be copied out of one list and dropped from it. The sort
 * setting lives in file-level variables that all instances read.
 */
#include "carslistmodel.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace {
// One sort setting for every list of the plug-in: the park and the run list sort alike.
int sharedSortColumn = 1;
Qt::SortOrder sharedSortOrder = Qt::AscendingOrder;

// The same id is read under kId when a list is loaded and written under kCarId when it is
// exported.
const QString kId = QStringLiteral("id");
const QString kCarId = QStringLiteral("carId");
const QString kName = QStringLiteral("name");
const QString kNum = QStringLiteral("num");
const QString kIsBusy = QStringLiteral("isBusy");
}

CarsListModel::CarsListModel()
    : ClearbackgroundTableModel(nullptr, VerticalCentre)
    , busyBrush(QColor(255, 127, 127, 255), Qt::SolidPattern)
{
    // The order matters: sortRows() knows the number column by its position, 2, while data() goes
    // by the key.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), -1},
        {tr("Модель"), Qt::AlignLeft, 80, QStringLiteral("MODEL"), -1},
        {tr("Номер"), Qt::AlignRight, 60, QStringLiteral("NUM"), -1},
    };
}

CarsListModel::~CarsListModel() = default;

int CarsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QVariant CarsListModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const CarsListItem &item = rows.at(index.row());
    if (role == Qt::DisplayRole) {
        const QString &key = columns.at(index.column()).colId;
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("MODEL"))
            return item.name;
        if (key == QLatin1String("NUM"))
            return item.num;
    } else if (role == Qt::BackgroundRole && item.isBusy) {
        return busyBrush;
    }
    return ClearbackgroundTableModel::data(index, role);
}

int CarsListModel::sortColumn()
{
    return sharedSortColumn;
}

Qt::SortOrder CarsListModel::sortOrder()
{
    return sharedSortOrder;
}

// Drops everything but digits and converts the rest: "K-07" gives 7. An empty result or one too
// large for int fails the conversion and gives 0.
int CarsListModel::numberKey(const QString &num)
{
    static const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    QString digits = num;
    digits.remove(nonDigits);
    bool ok = false;
    const int key = digits.toInt(&ok, 10);
    return ok ? key : 0;
}

// Reorders the rows and remaps persistent indexes but sends no signals, so the caller must wrap it
// in a model reset or a layout change, as setCarsList() and sort() do.
void CarsListModel::sortRows()
{
    const int column = sharedSortColumn;
    const bool ascending = sharedSortOrder == Qt::AscendingOrder;

    // Keys are worked out once per row, not in every comparison, and are indexed by the old row
    // number, as order's values are.
    QVector<int> keys(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        keys[i] = numberKey(rows.at(i).num);

    QVector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const CarsListItem &ra = rows.at(a);
        const CarsListItem &rb = rows.at(b);
        // Column 2 sorts by number alone; any other column sorts by name, with the number deciding
        // between equal names. Within one model "7" comes before "12", which a text comparison
        // would reverse. Full ties keep their previous order because the sort is stable.
        if (column != 2 && ra.name != rb.name)
            return ascending ? ra.name < rb.name : rb.name < ra.name;
        return ascending ? keys[a] < keys[b] : keys[a] > keys[b];
    });

    QList<CarsListItem> sorted;
    sorted.reserve(rows.size());
    // The inverse of order, from old row to new: order {2, 0, 1} gives newRowOf {1, 2, 0}.
    QVector<int> newRowOf(rows.size());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(rows.at(order[i]));
        newRowOf[order[i]] = i;
    }
    rows = sorted;

    // Selections and current indexes follow their karts to the new rows.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &idx : from) {
        if (idx.row() >= 0 && idx.row() < newRowOf.size())
            to.append(index(newRowOf[idx.row()], idx.column()));
        else
            to.append(QModelIndex());
    }
    changePersistentIndexList(from, to);
}

void CarsListModel::setCarsList(const QList<QJsonObject> &list)
{
    beginResetModel();
    rows.clear();
    for (const QJsonObject &obj : list) {
        CarsListItem item;
        item.id = obj.value(kId).toInt(-1); // -1 also for a fraction or a text
        item.name = obj.value(kName).toString();
        item.num = obj.value(kNum).toString();
        item.isBusy = obj.value(kIsBusy).toBool(false);
        rows.append(item);
    }
    // Loading any list puts the shared setting back to names ascending, for the other instances
    // too.
    sharedSortColumn = 1;
    sharedSortOrder = Qt::AscendingOrder;
    sortRows();
    endResetModel();
}

void CarsListModel::addCars(const QList<CarsListItem> &items)
{
    QList<CarsListItem> fresh;
    for (const CarsListItem &item : items) {
        // Equality is by id, so a kart already listed, or given twice in items, is added once.
        if (!rows.contains(item) && !fresh.contains(item))
            fresh.append(item);
    }
    if (!fresh.isEmpty()) {
        // The last row is inclusive: two karts added to five rows are announced as rows 5 to 6.
        beginInsertRows(QModelIndex(), rows.size(), rows.size() + fresh.size() - 1);
        rows.append(fresh);
        endInsertRows();
    }
    sort(-1);
}

void CarsListModel::removeCars(const QModelIndexList &indexes)
{
    const QList<CarsListItem> snapshot = rows;
    QList<int> goneIds;
    for (const QModelIndex &idx : indexes) {
        if (idx.row() < 0 || idx.row() >= snapshot.size())
            continue;
        const CarsListItem &item = snapshot.at(idx.row());
        // Busy karts are passed over. Ids are collected once each, since a selected row can bring
        // one index per column.
        if (!item.isBusy && !goneIds.contains(item.id))
            goneIds.append(item.id);
    }
    if (goneIds.isEmpty())
        return;
    // A reset rather than row removals: the "#" column renumbers every row below the gap,
    // and the dialog clears its selection after a removal anyway.
    beginResetModel();
    // Goes from the bottom up so that a removal does not shift rows still to be checked.
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (goneIds.contains(rows.at(row).id))
            rows.removeAt(row);
    }
    endResetModel();
}

// Gives one item per index in range, so a row selected across three columns comes back three
// times; addCars() drops such repeats.
QList<CarsListItem> CarsListModel::getCars(const QModelIndexList &indexes) const
{
    QList<CarsListItem> result;
    for (const QModelIndex &idx : indexes) {
        if (idx.row() >= 0 && idx.row() < rows.size())
            result.append(rows.at(idx.row()));
    }
    return result;
}

QList<QJsonObject> CarsListModel::getCarsJsonList() const
{
    QList<QJsonObject> result;
    for (const CarsListItem &item : rows) {
        result.append(QJsonObject{
            {kCarId, item.id},
            {kName, item.name},
            {kNum, item.num},
        });
    }
    return result;
}

void CarsListModel::sort(int column, Qt::SortOrder order)
{
    // -1 sorts again by the current setting, as addCars() needs after appending. Another column
    // changes the setting for every instance, but the other lists keep their row order until they
    // next sort.
    if (column != -1) {
        sharedSortColumn = column;
        sharedSortOrder = order;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    sortRows();
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
