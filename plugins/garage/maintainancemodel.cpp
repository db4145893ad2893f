/*
 * Keeps one entry per kart, turns entries into cells, sorts them in place and filters them through
 * a proxy. Column keys tie the parts together: three fixed columns come first, and the operation
 * columns after them have keys such as OP_7, from which the operation id is read back. The order
 * belongs to the source model; the proxy passes sort requests on and only drops rows. Sorting, and
 * new items at an unchanged row count, go through reorder so that selections stay on their karts.
 * Operation columns appear only once the delegate has a filled schedule.
 */
#include "maintainancemodel.h"

#include "maintainancedelegate.h"
#include "servicereglamentmodel.h"

#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

// Reads the leading number and ignores the rest, so "12a" gives 12. Text that does not start with
// a number gives -1 and sorts before kart 0 in ascending order.
int numberOf(const QString &num)
{
    int value = -1;
    if (std::sscanf(num.toLatin1().constData(), "%d", &value) != 1)
        return -1;
    return value;
}

// A limit below 1 is not checked, and the comparison is strict: with runsLimit 10, 10 runs are
// within it and 11 are over.
bool overLimits(const MaintainanceModel::OperationStatus &s, const ServiceReglamentModel::OperationLimits &cell)
{
    return (cell.lapsLimit >= 1 && s.laps > cell.lapsLimit) || (cell.runsLimit >= 1 && s.runs > cell.runsLimit)
        || (cell.timeLimit >= 1 && s.totalTime > cell.timeLimit);
}

} // namespace

MaintainanceModel::MaintainanceModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // setOperationColumns keeps these first three, and sortRows treats columns from 3 on as
    // operations; another fixed column means changing both.
    columns << ColumnInfo{QStringLiteral("#"), Qt::AlignRight | Qt::AlignVCenter, 40, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("Модель"), Qt::AlignLeft | Qt::AlignVCenter, 80, QStringLiteral("MODEL"), centred}
            << ColumnInfo{tr("Номер"), Qt::AlignRight | Qt::AlignVCenter, 60, QStringLiteral("NUM"), centred};
}

int MaintainanceModel::operationOfKey(const QString &key)
{
    int opId = -1;
    if (std::sscanf(key.toLatin1().constData(), "OP_%d", &opId) != 1)
        return -1;
    return opId;
}

int MaintainanceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QVariant MaintainanceModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const MaintainanceItem &car = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("POS")) {
            // The number is the row's place in the proxy, so a filtered table still counts 1, 2,
            // 3. A row the proxy has dropped has no place there and falls back to its source row.
            const QModelIndex shown = proxyModel ? proxyModel->mapFromSource(index) : index;
            return (shown.isValid() ? shown.row() : index.row()) + 1;
        }
        if (key == QLatin1String("NUM"))
            return car.carNum;
        if (key == QLatin1String("MODEL"))
            return car.carModel;
        if (key.startsWith(QLatin1String("OP_"))) {
            int opId = 0;
            const bool named = std::sscanf(key.toLatin1().constData(), "OP_%d", &opId) == 1;
            const auto status = car.opsStatus.constFind(opId);
            // The delegate recognises exactly this text as a cell without a bar, so the two must
            // change together.
            if (!named || status == car.opsStatus.cend() || !status->opTime.isValid())
                return QStringLiteral("\n");
            QString text = status->opTime.toString(QStringLiteral("dd.MM.yyyy hh:mm")) + QLatin1Char('\n');
            // 5400 seconds, 3 runs and 40 laps give "1.5 ч., 3 з., 40 кр." under the date. A
            // translation must keep the three placeholders in this order and of these types, since
            // it serves as the format string.
            if (status->totalTime != 0 || status->runs != 0 || status->laps != 0)
                text += QString::asprintf(tr("%.1f ч., %d з., %d кр.").toUtf8().constData(), status->totalTime / 3600.0,
                                          status->runs, status->laps);
            return text;
        }
        return QString();
    }
    if (role == Qt::BackgroundRole && (key == QLatin1String("NUM") || key == QLatin1String("MODEL"))) {
        // One open record is enough to mark the kart, and the complaints under key -1 count too.
        for (const OperationStatus &s : car.opsStatus) {
            if (s.state == 0)
                return highlight;
        }
    }
    return ClearbackgroundTableModel::data(index, role);
}

// QSortFilterProxyModel returns the source's flags for its rows, so these extra bits reach the
// view through the proxy.
Qt::ItemFlags MaintainanceModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (!isCellIndex(index))
        return f;
    const QString key = columnKey(index.column());
    if (key == QLatin1String("NUM") || key == QLatin1String("MODEL"))
        f |= Qt::ItemFlags(AttentionCellFlag);
    else
        f |= Qt::ItemFlags(ServiceCellFlag);
    return f;
}

void MaintainanceModel::sort(int column, Qt::SortOrder order)
{
    reorder([&] {
        // The first sort after construction comes from the view itself: order by model and number.
        if (sortColumn == -1) {
            // The arguments of this first call are dropped: 2 is the NUM column, and sortOrder
            // keeps its ascending default.
            sortColumn = 2;
        } else {
            sortColumn = column;
            sortOrder = order;
        }
    });
}

// Chooses the figure by which operation columns are compared: 0 the latest service time, 1 the
// time driven, 2 runs, 3 laps. Other values leave the order by model and number.
void MaintainanceModel::setSortKind(int kind)
{
    reorder([&] { sortKind = kind; });
}

void MaintainanceModel::reorder(const std::function<void()> &change)
{
    // Has to be sent before the persistent indexes are read: a proxy answers this signal by saving
    // its mapping as persistent indexes of this model, and those must be moved as well.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current cell) follow their kart.
    const QModelIndexList before = persistentIndexList();
    // Kart ids are noted before change runs, because change may replace rows and the old row
    // numbers would then point at other karts.
    QList<QPair<int, int>> carsBefore;
    for (const QModelIndex &i : before)
        carsBefore.append({rows.at(i.row()).carId, i.column()});
    change();
    sortRows();
    QModelIndexList after;
    for (const auto &car : carsBefore) {
        int row = -1;
        // A kart with id 7 that moves from row 2 to row 5 takes its index (2, 4) to (5, 4). An id
        // that is no longer in rows gets an invalid index, which ends the selection there.
        for (int r = 0; r < rows.size() && row < 0; ++r) {
            if (rows.at(r).carId == car.first)
                row = r;
        }
        after.append(row >= 0 && car.second < columns.size() ? index(row, car.second) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MaintainanceModel::sortRows()
{
    // sortColumn is -1 until the first sort, so items set before that keep the order they came in.
    if (sortColumn < 0 || sortColumn >= columns.size())
        return;
    const int opId = operationOfKey(columnKey(sortColumn));
    const bool ascending = sortOrder == Qt::AscendingOrder;
    // Empty when the kart has no record of the operation or, for kind 0, when the record has no
    // valid time.
    auto valueOf = [&](const MaintainanceItem &car) -> std::optional<qint64> {
        const auto s = car.opsStatus.constFind(opId);
        if (s == car.opsStatus.cend())
            return std::nullopt;
        switch (sortKind) {
        case 0:
            if (!s->opTime.isValid())
                return std::nullopt;
            return s->opTime.toSecsSinceEpoch();
        case 1:
            return s->totalTime;
        case 2:
            return s->runs;
        default:
            return s->laps;
        }
    };
    auto baseLess = [&](const MaintainanceItem &a, const MaintainanceItem &b) {
        if (a.carModel == b.carModel)
            return ascending ? numberOf(a.carNum) < numberOf(b.carNum) : numberOf(a.carNum) > numberOf(b.carNum);
        return ascending ? a.carModel < b.carModel : b.carModel < a.carModel;
    };
    // The comparison must stay strict, as std::sort needs false both ways for equal karts. Laps of
    // 30, none and 10 come out as 10, 30, none ascending and 30, 10, none descending. When both
    // karts lack the value, model and number decide.
    std::sort(rows.begin(), rows.end(), [&](const MaintainanceItem &a, const MaintainanceItem &b) {
        if (sortColumn < 3 || sortKind < 0 || sortKind > 3)
            return baseLess(a, b);
        const std::optional<qint64> va = valueOf(a);
        const std::optional<qint64> vb = valueOf(b);
        if (va && !vb)
            return true; // karts without the operation stay at the bottom either way
        if (!va && vb)
            return false;
        if (va && vb)
            return ascending ? *va < *vb : *va > *vb;
        return baseLess(a, b);
    });
}

void MaintainanceModel::setItems(const QList<MaintainanceItem> &items)
{
    // Only the counts are compared. If one kart was swapped for another, reorder still runs and
    // invalidates the indexes of the kart that left.
    if (items.size() != rows.size()) {
        // Another number of karts: the views start afresh.
        beginResetModel();
        rows = items;
        sortRows();
        endResetModel();
        return;
    }
    // The same karts with new figures: a new order and new texts, the selection on its kart.
    reorder([&] { rows = items; });
    // An empty table has no last row from which to build the range.
    if (!rows.isEmpty())
        emit dataChanged(index(0, 0), index(rows.size() - 1, columns.size() - 1));
}

// The columns follow the first schedule row alone; an operation found only in a later row gets no
// column. Without a schedule the present columns stay.
void MaintainanceModel::setOperationColumns(MaintainanceDelegate *delegate, QTreeView *view)
{
    ServiceReglamentModel *schedule = delegate ? delegate->reglamentModel : nullptr;
    if (!schedule || schedule->items().isEmpty())
        return;
    const ServiceReglamentModel::ReglamentItem &first = schedule->items().first();
    QList<ColumnInfo> newColumns = columns.mid(0, 3);
    for (const ServiceReglamentModel::OperationLimits &cell : first.limits)
        newColumns << ColumnInfo{cell.opName, Qt::AlignRight, 160, QStringLiteral("OP_%1").arg(cell.opId),
                                 Qt::AlignHCenter | Qt::AlignVCenter};
    // The first three columns were just copied, so the comparison starts at 3. Unchanged columns
    // return early and spare the views a reset, which would lose selection and scroll position.
    bool same = newColumns.size() == columns.size();
    for (int i = 3; same && i < newColumns.size(); ++i)
        same = newColumns.at(i).colId == columns.at(i).colId && newColumns.at(i).title == columns.at(i).title;
    if (same)
        return;
    beginResetModel();
    columns = newColumns;
    endResetModel();
    // Each service's column as wide as its name, at the operator's font too.
    setColumnsWidth(view);
}

void MaintainanceModel::showServiceTime(int carId, int opId, const QDateTime &when)
{
    for (int row = 0; row < rows.size(); ++row) {
        MaintainanceItem &car = rows[row];
        if (car.carId != carId)
            continue;
        OperationStatus &status = car.opsStatus[opId];
        status.opId = opId;
        // The time only moves forward: with 10:00 shown, a service entered for 09:00 leaves 10:00
        // in place. The rows are not sorted again here.
        if (!status.opTime.isValid() || status.opTime < when)
            status.opTime = when;
        emit dataChanged(index(row, 0), index(row, columns.size() - 1));
    }
}

// The pointer leads into rows, so use it at once: the next setItems or sort may leave it dangling
// or on another kart.
const MaintainanceModel::MaintainanceItem *MaintainanceModel::findItem(int carId) const
{
    for (const MaintainanceItem &car : rows) {
        if (car.carId == carId)
            return &car;
    }
    return nullptr;
}

void MaintainanceFilterProxy::setModelFilter(const QString &model, int choice)
{
    // Choice 0 means every model, whatever text comes with it.
    const QString filter = choice != 0 ? model : QString();
    if (filter == modelFilter)
        return;
    modelFilter = filter;
    invalidateFilter();
}

void MaintainanceFilterProxy::setServiceStateFilter(int state)
{
    if (state == serviceStateFilter)
        return;
    serviceStateFilter = state;
    invalidateFilter();
}

void MaintainanceFilterProxy::clearFilters()
{
    modelFilter.clear();
    serviceStateFilter = 0;
    invalidateFilter();
}

void MaintainanceFilterProxy::sort(int column, Qt::SortOrder order)
{
    // The source orders its rows; the proxy keeps them as they come.
    if (sourceModel())
        sourceModel()->sort(column, order);
}

bool MaintainanceFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    auto *source = qobject_cast<MaintainanceModel *>(sourceModel());
    const MaintainanceModel::MaintainanceItem *car = source ? source->item(sourceRow) : nullptr;
    if (!car)
        return true;
    if (!modelFilter.isEmpty() && car->carModel != modelFilter)
        return false;
    // From here on the kart stays if it is over a limit or has an open record. Without both model
    // pointers this filter has no effect.
    if (serviceStateFilter == 0 || !reglamentModel || !maintainanceModel)
        return true;
    for (const ServiceReglamentModel::ReglamentItem &row : reglamentModel->items()) {
        if (row.carModel != car->carModel)
            continue;
        for (const MaintainanceModel::OperationStatus &status : car->opsStatus) {
            // Limits are matched by operation id; a record whose operation is not in the schedule
            // row cannot be over.
            const auto cell = row.limits.constFind(status.opId);
            if (cell != row.limits.cend() && overLimits(status, *cell))
                return true;
        }
    }
    for (const MaintainanceModel::OperationStatus &status : car->opsStatus) {
        if (status.state == 0)
            return true;
    }
    return false;
}
