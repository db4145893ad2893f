/*
 * Backs the editor for a results table's columns: each row is one ResultColumn held in
 * columnsList, and the view's own columns are told apart by text keys rather than by position. A
 * caller loads a list with setColumns, the view edits cells through data and setData, and columns
 * hands the result back. Removal and moving share one pattern: touchedRows reduces the selection
 * to rows, an order list undergoes the same changes as columnsList, and followRows uses it to
 * re-point persistent indexes before layoutChanged is emitted.
 */
#include "resultscolumnsmodel.h"

#include <algorithm>

ResultsColumnsModel::ResultsColumnsModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    // The base class has a member of the same name as the columns() getter here, hence the
    // qualification. The string keys are what data, flags and setData compare against.
    ClearbackgroundTableModel::columns = {{QStringLiteral("#"), Qt::AlignRight, 50, QStringLiteral("POS"), -1},
               {tr("Заголовок"), Qt::AlignLeft, 120, QStringLiteral("CAPTION"), -1},
               {tr("Данные"), Qt::AlignLeft, 80, QStringLiteral("DATAREF"), -1},
               {tr("Ширина"), Qt::AlignRight, 80, QStringLiteral("COLWIDTH"), -1},
               {tr("Выравнивание"), Qt::AlignLeft, 90, QStringLiteral("ALIGN"), -1}};
}

int ResultsColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnsList.size();
}

// The codes are Qt alignment flags: 1 is AlignLeft, 2 is AlignRight and 132 is AlignCenter (128
// vertical + 4 horizontal). Another code, such as the 0 read from a record without "dataAlign",
// gives an empty text.
QString ResultsColumnsModel::alignText(int align)
{
    switch (align) {
    case 1: return tr("Влево");
    case 2: return tr("Вправо");
    case 132: return tr("По центру");
    default: return QString();
    }
}

QVariant ResultsColumnsModel::data(const QModelIndex &index, int role) const
{
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && isCellIndex(index)) {
        const ResultColumn &c = columnsList.at(index.row());
        const QString key = columnKey(index.column());
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("CAPTION"))
            return c.caption;
        if (key == QLatin1String("DATAREF"))
            return c.dataRef;
        // Stored hundredths of a millimetre are shown in millimetres: 1500 becomes "15.0". The
        // point as separator matches what setData parses.
        if (key == QLatin1String("COLWIDTH"))
            return QString::asprintf("%.1f", c.width / 100);
        if (key == QLatin1String("ALIGN"))
            return alignText(c.align);
        return QVariant();
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags ResultsColumnsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    // The position is computed from the row, so it has nothing to edit.
    if (isCellIndex(index) && columnKey(index.column()) != QLatin1String("POS"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ResultsColumnsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Q_UNUSED(role)
    if (!isCellIndex(index))
        return false;
    ResultColumn &c = columnsList[index.row()];
    const QString key = columnKey(index.column());
    if (key == QLatin1String("CAPTION")) {
        c.caption = value.toString();
        return true;
    }
    if (key == QLatin1String("DATAREF")) {
        c.dataRef = value.toString();
        return true;
    }
    if (key == QLatin1String("COLWIDTH")) {
        bool ok = false;
        // The C locale: only the point separates decimals here.
        const double mm = QLocale::c().toDouble(value.toString(), &ok);
        if (!ok)
            return false;
        // Back to hundredths: "15.5" is stored as 1550. Text that doesn't parse leaves the old
        // width.
        c.width = mm * 100;
        return true;
    }
    if (key == QLatin1String("ALIGN")) {
        const int i = value.toInt();
        if (i >= 0 && i < alignOptions.size())
            c.align = alignOptions.at(i);
        return false;
    }
    return false;
}

// The new column goes to the end, so existing indexes keep their rows and followRows isn't needed.
void ResultsColumnsModel::addColumn()
{
    emit layoutAboutToBeChanged();
    columnsList.append(ResultColumn{1500, QString(), QString(), 1});
    emit layoutChanged();
}

void ResultsColumnsModel::setColumns(const QList<ResultColumn> &list)
{
    beginResetModel();
    columnsList = list;
    endResetModel();
}

// A selection holds an index per cell, so a row can occur several times; cells in rows 2, 2 and 0
// give {0, 2}. The ascending order is what removeColumns and moveColumns rely on.
QList<int> ResultsColumnsModel::touchedRows(const QModelIndexList &selected)
{
    QList<int> rows;
    for (const QModelIndex &i : selected)
        if (!rows.contains(i.row()))
            rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ResultsColumnsModel::followRows(const QList<int> &order)
{
    // order[newRow] = oldRow; persistent indexes (selection, open editor) follow their column.
    QVector<int> newRowOf(order.isEmpty() ? 0 : *std::max_element(order.begin(), order.end()) + 1, -1);
    // Inverts the order: with row 1 of three removed, {0, 2} becomes {0, -1, 1}, so old row 2 maps
    // to 1 and old row 1 to nothing.
    for (int n = 0; n < order.size(); ++n)
        newRowOf[order.at(n)] = n;
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex &old : persistent) {
        // A removed last row lies beyond the table's end and counts as removed too; its indexes
        // become invalid.
        const int n = old.row() < newRowOf.size() ? newRowOf.at(old.row()) : -1;
        changePersistentIndex(old, n < 0 ? QModelIndex() : index(n, old.column()));
    }
}

void ResultsColumnsModel::removeColumns(const QModelIndexList &selected)
{
    const QList<int> rows = touchedRows(selected);
    emit layoutAboutToBeChanged();
    QList<int> order;
    for (int r = 0; r < columnsList.size(); ++r)
        order.append(r);
    for (int k = 0; k < rows.size(); ++k) {
        // The k rows already removed were all above this one, so it has moved up by k: for {1, 3}
        // the second removal is at 2.
        const int r = rows.at(k) - k;
        if (r >= 0 && r < columnsList.size()) {
            columnsList.removeAt(r);
            order.removeAt(r);
        }
    }
    followRows(order);
    emit layoutChanged();
}

bool ResultsColumnsModel::moveColumns(const QModelIndexList &selected, int delta)
{
    if (selected.isEmpty())
        return false;
    const QList<int> rows = touchedRows(selected);
    emit layoutAboutToBeChanged();
    bool moved = false;
    QList<int> order;
    for (int r = 0; r < columnsList.size(); ++r)
        order.append(r);
    // The selection moves as a whole or not at all: its outermost row must stay inside the list.
    // Going up, the lowest row number moves first, so selected rows don't overtake each other: B
    // and C of A B C D give B A C D, then B C A D.
    if (delta < 0 && rows.first() + delta >= 0) {
        for (int r : rows) {
            columnsList.move(r, r + delta);
            order.move(r, r + delta);
        }
        moved = true;
    } else if (delta > 0 && rows.last() + delta < columnsList.size()) {
        // Going down needs the reverse sequence, for the same reason.
        for (int k = rows.size() - 1; k >= 0; --k) {
            columnsList.move(rows.at(k), rows.at(k) + delta);
            order.move(rows.at(k), rows.at(k) + delta);
        }
        moved = true;
    }
    followRows(order);
    emit layoutChanged();
    return moved;
}
