/*
 * Holds the karts offered as replacements. Rows are appended in call order, so sortCars has to run
 * after the last addCar to give the list its order. It keeps views' persistent indexes on the same
 * kart by noting car ids before the sort and looking them up afterwards.
 */
#include "replacecarslistmodel.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A kart number read as C's "%d" does: leading blanks skipped, the leading digits taken.
long numberOf(const QString &num)
{
    // A text without leading digits gives 0, so "K7" sorts before "3" within one model.
    return std::strtol(num.toLatin1().constData(), nullptr, 10);
}

} // namespace

ReplaceCarsListModel::ReplaceCarsListModel()
    : ClearbackgroundTableModel(nullptr)
{
    columns = {
        {tr("Номер"), Qt::AlignRight, 50, QStringLiteral("NUM"), int(Qt::AlignHCenter | Qt::AlignVCenter)},
        {tr("Модель"), Qt::AlignLeft, 80, QStringLiteral("MODEL"), -1},
    };
}

ReplaceCarsListModel::~ReplaceCarsListModel() = default;

int ReplaceCarsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QVariant ReplaceCarsListModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole && isCellIndex(index)) {
        const ReplaceCarItem &car = rows.at(index.row());
        const QString key = columnKey(index.column());
        if (key == QLatin1String("NUM"))
            return car.num;
        if (key == QLatin1String("MODEL"))
            return car.model;
        return QVariant();
    }
    return ClearbackgroundTableModel::data(index, role);
}

void ReplaceCarsListModel::clearCars()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

void ReplaceCarsListModel::addCar(const ReplaceCarItem &car)
{
    // The new row's index equals the current size, so the insertion is announced before the list
    // grows.
    beginInsertRows(QModelIndex(), rows.size(), rows.size());
    rows.append(car);
    endInsertRows();
}

void ReplaceCarsListModel::sortCars()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The ids must be read before the sort, because afterwards the old row numbers point at other
    // karts.
    const QModelIndexList from = persistentIndexList();
    QList<int> cars;
    for (const QModelIndex &index : from)
        cars.append(carAt(index.row()).carId);
    // Plain code-unit comparison of the models, as the operator's lists have always sorted.
    std::sort(rows.begin(), rows.end(), [](const ReplaceCarItem &a, const ReplaceCarItem &b) {
        // Within one model the numbers compare by value, so "9" comes before "12", which a text
        // comparison would reverse.
        if (a.model == b.model)
            return numberOf(a.num) < numberOf(b.num);
        return a.model < b.model;
    });
    QModelIndexList to;
    for (int i = 0; i < from.size(); ++i) {
        int row = -1;
        for (int r = 0; r < rows.size() && row < 0; ++r) {
            if (rows.at(r).carId == cars.at(i))
                row = r;
        }
        // An index whose kart can't be found becomes invalid instead of pointing at another row.
        to.append(row >= 0 ? createIndex(row, from.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
