#ifndef TEAMREPORTMODEL_H
#define TEAMREPORTMODEL_H

#include "clearbackgroundtablemodel.h"

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPair>

// The rows of one of a team race's reports (pilot intervals, pilot changes, pilots' totals) and
// what the three do alike: rows grouped by competitor and keyed within it, each intervals
// report merged in one competitor at a time, a competitor's rows taken out, cells centred and
// a value outside the race's limits marked. A report says what a row is (its group and key),
// what a cell shows and which cells are marked; the rows and the merging live here once.
template <class Row>
class TeamReportModel : public ClearbackgroundTableModel
{
public:
    TeamReportModel()
        : ClearbackgroundTableModel(nullptr)
    {
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : rows.size();
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
            return ClearbackgroundTableModel::data(index, role);
        const Row &item = rows.at(index.row());
        const QString key = columnKey(index.column());
        if (role == Qt::DisplayRole) {
            const QVariant shown = display(item, key);
            if (shown.isValid())
                return shown;
        }
        if (role == Qt::BackgroundRole && marked(item, key))
            return QBrush(highlight, Qt::SolidPattern);
        if (role == Qt::TextAlignmentRole)
            return columns.at(index.column()).alignment | Qt::AlignVCenter;
        return ClearbackgroundTableModel::data(index, role);
    }

    void removeCompetitor(int competitorId)
    {
        QList<Row> fresh;
        for (const Row &row : qAsConst(rows)) {
            if (groupOf(row) != competitorId)
                fresh.append(row);
        }
        replaceRows(fresh);
    }

    void clear()
    {
        replaceRows({});
    }

    QList<Row> rows;
    const QColor highlight = QColor(255, 127, 127);

protected:
    // The competitor a row belongs to, and the row's key within the whole report.
    virtual int groupOf(const Row &row) const = 0;
    virtual QPair<int, int> keyOf(const Row &row) const = 0;
    // A cell's text; an invalid value for a column the report does not fill.
    virtual QVariant display(const Row &row, const QString &key) const = 0;
    // True for a cell whose value is outside the race's limits.
    virtual bool marked(const Row &row, const QString &key) const = 0;

    // Rows follow their keys across a reorder (persistent indexes).
    void replaceRows(const QList<Row> &fresh)
    {
        replaceKeyedRows(rows, fresh, [this](const Row &row) { return keyOf(row); });
    }

    // One competitor's rows of a report merged into list: `pending` are the rows of list the
    // competitor had; each incoming row takes the place of the first pending row sameRow
    // matches, or goes to the end; pending rows nothing matched are dropped.
    template <class SameRow>
    static void mergeCompetitor(QList<Row> &list, QList<int> pending, const QList<Row> &incoming, SameRow sameRow)
    {
        for (const Row &item : incoming) {
            bool merged = false;
            for (int p = 0; p < pending.size(); ++p) {
                if (sameRow(list.at(pending.at(p)), item)) {
                    list[pending.at(p)] = item;
                    pending.removeAt(p);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                list.append(item);
        }
        for (int d = 0; d < pending.size(); ++d)
            list.removeAt(pending.at(d) - d);
    }

    // Positions of the competitor's rows in list.
    QList<int> rowsOf(const QList<Row> &list, int competitorId) const
    {
        QList<int> found;
        for (int i = 0; i < list.size(); ++i) {
            if (groupOf(list.at(i)) == competitorId)
                found.append(i);
        }
        return found;
    }

    // Values changed in place; rows keep their order.
    void announceAllChanged()
    {
        emit dataChanged(index(0, 0), index(rows.size() - 1, columns.size() - 1));
    }

    // Teams (positive ids) first, then the smaller id.
    static bool competitorBefore(int a, int b)
    {
        if (a > 0 && b < 0)
            return true;
        if (a < 0 && b > 0)
            return false;
        return a < b;
    }
};

#endif // TEAMREPORTMODEL_H
