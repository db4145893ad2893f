/*
 * Holds the karts' totals, turns them into cells by column key and sorts them itself. addRow()
 * appends without sorting and raises the maximum that histogramRatio() divides by; resort() then
 * puts the rows in order, and clear() resets rows and maximum together. sort() and resort() share
 * sortRows(), which must run between the two layout signals because it moves persistent indexes.
 */
#include "carsstatsmodel.h"

#include <QVector>

#include <algorithm>

QString formatTotalTime(int seconds)
{
    // The two digits are a minimum width: 450000 seconds give "125:00:00".
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

CarsStatsModel::CarsStatsModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    // The keys tie each column to its value in data() and its comparison in sortRows(), so a
    // column's position may change but its key may not.
    columns = {
        {QStringLiteral("#"), 2, 50, QStringLiteral("POS"), 132},
        {tr("Модель"), 1, 80, QStringLiteral("MODEL"), 132},
        {tr("Номер"), 1, 80, QStringLiteral("NUM"), 132},
        {tr("Кол-во\nзаездов"), 2, 80, QStringLiteral("RUNCOUNT"), 132},
        {tr("Общее\nвремя"), 2, 80, QStringLiteral("TOTALTIME"), 132},
        {tr("Кол-во\nкругов"), 2, 80, QStringLiteral("LAPSCOUNT"), 132},
        {QString(), 1, 200, QStringLiteral("HISTOGRAMM"), -1},
    };
}

int CarsStatsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : statsRows.size();
}

QVariant CarsStatsModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const CarStatsRow &row = statsRows.at(index.row());
    const QString key = columnKey(index.column());
    // The position is the row number at this moment, so it stays in place when sorting moves the
    // karts.
    if (key == QLatin1String("POS"))
        return index.row() + 1;
    if (key == QLatin1String("MODEL"))
        return row.model;
    if (key == QLatin1String("NUM"))
        return row.number;
    if (key == QLatin1String("RUNCOUNT"))
        return row.runCount;
    if (key == QLatin1String("TOTALTIME"))
        return formatTotalTime(row.totalTime);
    if (key == QLatin1String("LAPSCOUNT"))
        return row.lapsCount;
    return ClearbackgroundTableModel::data(index, role);
}

void CarsStatsModel::sort(int column, Qt::SortOrder order)
{
    // The first request after construction comes from the view itself, not the operator.
    ascending = order == Qt::AscendingOrder || sortColumn == -1;
    // Stored only after the direction is set, because the old -1 is what marks the first request.
    sortColumn = column;
    emit layoutAboutToBeChanged();
    sortRows();
    emit layoutChanged();
}

// Keeps the column and direction of the last sort() and applies them to rows added since.
void CarsStatsModel::resort()
{
    emit layoutAboutToBeChanged();
    sortRows();
    emit layoutChanged();
}

void CarsStatsModel::sortRows()
{
    const QString key = (sortColumn >= 0 && sortColumn < columns.size()) ? columns.at(sortColumn).colId
                                                                         : QStringLiteral("MODEL");
    const bool asc = ascending;
    auto number = [](const QString &text) {
        // Leading digits only: "12a" is 12, "x" is 0.
        int i = 0;
        if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
            ++i;
        int end = i;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        bool ok = false;
        // "-12a" gives -12. A sign alone or a number too large for int fails the conversion and
        // counts as 0.
        const int value = text.left(end).toInt(&ok);
        return ok ? value : 0;
    };
    auto lessThan = [&](const CarStatsRow &a, const CarStatsRow &b) {
        const int na = number(a.number);
        const int nb = number(b.number);
        int cmp = 0;
        // Keys without a branch of their own, such as POS, are compared by model.
        if (key == QLatin1String("NUM"))
            cmp = na < nb ? -1 : (na > nb ? 1 : 0);
        else if (key == QLatin1String("RUNCOUNT"))
            cmp = a.runCount < b.runCount ? -1 : (a.runCount > b.runCount ? 1 : 0);
        else if (key == QLatin1String("TOTALTIME"))
            cmp = a.totalTime < b.totalTime ? -1 : (a.totalTime > b.totalTime ? 1 : 0);
        else if (key == QLatin1String("LAPSCOUNT"))
            cmp = a.lapsCount < b.lapsCount ? -1 : (a.lapsCount > b.lapsCount ? 1 : 0);
        else
            cmp = a.model < b.model ? -1 : (b.model < a.model ? 1 : 0);
        // Ties are settled by model, then by number, both in the chosen direction: descending, two
        // karts of one model with 5 runs each stand as 12, then 7. Rows equal in everything give
        // false both ways, as std::sort requires.
        if (cmp == 0) {
            if (a.model == b.model)
                return asc ? na < nb : na > nb;
            return asc ? a.model < b.model : b.model < a.model;
        }
        return asc ? cmp < 0 : cmp > 0;
    };
    // Sort row numbers, so that persistent indexes (selection, current) follow their kart.
    QVector<int> order(statsRows.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return lessThan(statsRows.at(a), statsRows.at(b)); });
    QList<CarStatsRow> sorted;
    sorted.reserve(order.size());
    // The inverse of order: if order is {2, 0, 1}, old row 2 is now row 0, so newRowOf is {1, 2,
    // 0}.
    QVector<int> newRowOf(order.size());
    for (int i = 0; i < order.size(); ++i) {
        sorted.append(statsRows.at(order.at(i)));
        newRowOf[order.at(i)] = i;
    }
    statsRows = sorted;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    // Both lists must match entry for entry. Inside the loop, this-> is needed because the loop
    // variable hides the index() method.
    for (const QModelIndex &index : from)
        to.append(index.row() < newRowOf.size() ? this->index(newRowOf.at(index.row()), index.column()) : QModelIndex());
    changePersistentIndexList(from, to);
}

void CarsStatsModel::addRow(const CarStatsRow &row)
{
    // A running maximum is enough, since rows are never removed singly.
    if (row.totalTime > maxTime)
        maxTime = row.totalTime;
    // Rows are added one by one while a load runs; the view must hear of each.
    beginInsertRows(QModelIndex(), statsRows.size(), statsRows.size());
    statsRows.append(row);
    endInsertRows();
}

void CarsStatsModel::clear()
{
    beginResetModel();
    statsRows.clear();
    maxTime = 0;
    endResetModel();
}

double CarsStatsModel::histogramRatio(const QModelIndex &index) const
{
    if (!isCellIndex(index) || maxTime <= 0)
        return 0.0;
    // The casts prevent integer division: 1800 of 7200 seconds is 0.25, not 0.
    return double(statsRows.at(index.row()).totalTime) / double(maxTime);
}
