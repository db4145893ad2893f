/*
 * Holds the garage's cars as a flat table of position, model and number. loadCars replaces the
 * rows from JSON and sorts them by model; sort reorders them later on a view's request, and both
 * use orderRows. Callers turn selected cells back into car ids with getCarsIds, as row numbers
 * change with every sort.
 */
#include "garagecarslistmodel.h"

#include <algorithm>
#include <cstdio>

namespace {
int numberOf(const QString &num)
{
    // Reads the leading digits only: "12a" gives 12, while "A7" and an empty text give 0.
    int value = 0;
    if (std::sscanf(num.toLatin1().constData(), "%d", &value) != 1)
        return 0;
    return value;
}
} // namespace

GarageCarsListModel::GarageCarsListModel()
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns << ColumnInfo{QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("Модель"), Qt::AlignLeft, 80, QStringLiteral("MODEL"), centred}
            << ColumnInfo{tr("Номер"), Qt::AlignRight, 80, QStringLiteral("NUM"), centred};
}

int GarageCarsListModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no children; only the invisible root has rows.
    return parent.isValid() ? 0 : rows.size();
}

QVariant GarageCarsListModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const CarsListItem &car = rows.at(index.row());
    if (role == Qt::DisplayRole) {
        const QString key = columnKey(index.column());
        // The position is the row in the current order, so it is renumbered by sorting rather than
        // moving with the car.
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("MODEL"))
            return car.name;
        if (key == QLatin1String("NUM"))
            return car.num;
    }
    if (role == Qt::BackgroundRole && !car.available)
        return unavailable;
    return ClearbackgroundTableModel::data(index, role);
}

void GarageCarsListModel::orderRows(int column, Qt::SortOrder order)
{
    const bool ascending = order == Qt::AscendingOrder;
    std::sort(rows.begin(), rows.end(), [&](const CarsListItem &a, const CarsListItem &b) {
        // By number first only when asked for the number column; the garage asks by model.
        if (column == 2 || a.name == b.name) {
            // Compared as numbers, so 2 comes before 10; as text "10" would come first. Cars of
            // the same model are ordered this way too.
            const int na = numberOf(a.num), nb = numberOf(b.num);
            if (na != nb || column == 2)
                return ascending ? na < nb : na > nb;
            // Equal cars must compare false both ways, which std::sort requires.
            return false;
        }
        return ascending ? a.name < b.name : b.name < a.name;
    });
}

void GarageCarsListModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Views keep selections as persistent indexes, which name rows. Each is noted by car id before
    // sorting and pointed at that car's new row afterwards: a selected car that moves from row 4
    // to row 0 stays selected.
    const QModelIndexList before = persistentIndexList();
    QList<QPair<int, int>> carsBefore;
    for (const QModelIndex &i : before)
        carsBefore.append({rows.at(i.row()).id, i.column()});
    orderRows(column, order);
    QModelIndexList after;
    for (const auto &car : carsBefore) {
        const auto it = std::find_if(rows.cbegin(), rows.cend(), [&](const CarsListItem &c) { return c.id == car.first; });
        after.append(it != rows.cend() ? index(int(it - rows.cbegin()), car.second) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GarageCarsListModel::loadCars(const QJsonObject &carsList, bool onlyAvailable)
{
    beginResetModel();
    rows.clear();
    for (const QJsonValue &value : carsList.value(QStringLiteral("cars")).toArray()) {
        const QJsonObject c = value.toObject();
        CarsListItem car;
        // A missing id becomes -1, and a car without the availability flag counts as available.
        car.id = c.value(QStringLiteral("id")).toInt(-1);
        car.num = c.value(QStringLiteral("num")).toString();
        car.name = c.value(QStringLiteral("name")).toString();
        car.carGuid = c.value(QStringLiteral("car_guid")).toString();
        car.available = c.value(QStringLiteral("available_for_runs")).toBool(true);
        if (onlyAvailable && !car.available)
            continue;
        rows.append(car);
    }
    // Sorted before the reset ends, so views first see the rows in their final order. An order
    // chosen earlier by the user is not kept.
    orderRows(1, Qt::AscendingOrder);
    endResetModel();
}

QJsonArray GarageCarsListModel::getCarsIds(const QModelIndexList &indexes) const
{
    QJsonArray ids;
    for (const QModelIndex &i : indexes) {
        // Gives one id per index, so two cells of the same row yield the same id twice; an invalid
        // index has row -1 and is skipped.
        if (i.row() >= 0 && i.row() < rows.size())
            ids.append(rows.at(i.row()).id);
    }
    return ids;
}

bool GarageCarsListModel::containsCar(int carId) const
{
    // Knows only the loaded rows: a car left out by onlyAvailable is reported as absent.
    return std::any_of(rows.cbegin(), rows.cend(), [&](const CarsListItem &c) { return c.id == carId; });
}
