/*
 * Answers the questions a Qt view asks of a table from a list of column descriptors, leaving the
 * row count and the cell contents to subclasses. Cell and header answers share the columns list,
 * and isCellIndex() screens an index before data() uses it. Unless the Hierarchical option is set,
 * the structure methods keep the model flat, with rows under the root only. Changing the
 * descriptors through setColumnsInfo() resets the model.
 */
#include "clearbackgroundtablemodel.h"

#include "columnfit.h"

#include <QTreeView>

ClearbackgroundTableModel::ClearbackgroundTableModel(QObject *parent, Options options)
    : QAbstractItemModel(parent)
    , backgroundBrush(Qt::transparent, Qt::SolidPattern)
    , modelOptions(options)
{
}

ClearbackgroundTableModel::~ClearbackgroundTableModel() = default;

int ClearbackgroundTableModel::columnCount(const QModelIndex &) const
{
    return columns.size();
}

bool ClearbackgroundTableModel::isCellIndex(const QModelIndex &index) const
{
    // Rejects a proxy's index too: its row and column numbers would refer to another model.
    if (!index.isValid() || index.model() != this)
        return false;
    if (index.column() < 0 || index.column() >= columns.size() || index.row() < 0)
        return false;
    return index.row() < rowCount(index.parent());
}

QVariant ClearbackgroundTableModel::data(const QModelIndex &index, int role) const
{
    // A view (or a proxy) may still hold an index of a row that is gone: answer nothing.
    if (!isCellIndex(index))
        return QVariant();
    switch (role) {
    case Qt::TextAlignmentRole: {
        int alignment = columns.at(index.column()).alignment;
        // The descriptor's alignment is horizontal by default; the vertical flag is added to it,
        // not put in its place.
        if (modelOptions.testFlag(VerticalCentre))
            alignment |= Qt::AlignVCenter;
        return alignment;
    }
    case Qt::BackgroundRole:
        return backgroundBrush;
    default:
        return QVariant();
    }
}

QVariant ClearbackgroundTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size())
        return QVariant();
    const ColumnInfo &column = columns.at(section);
    if (role == Qt::DisplayRole)
        return column.title;
    if (role == Qt::TextAlignmentRole)
        return column.headerAlignment == -1 ? column.alignment : column.headerAlignment;
    return QVariant();
}

QModelIndex ClearbackgroundTableModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() checks the range against rowCount() and columnCount(). The index carries no
    // internal pointer, which is enough for a flat table, where row and column identify a cell.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex ClearbackgroundTableModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

QModelIndex ClearbackgroundTableModel::sibling(int row, int column, const QModelIndex &idx) const
{
    if (modelOptions.testFlag(Hierarchical))
        return QAbstractItemModel::sibling(row, column, idx);
    // In a flat table a sibling depends only on row and column, so the parent of idx need not be
    // looked up.
    return index(row, column);
}

bool ClearbackgroundTableModel::hasChildren(const QModelIndex &parent) const
{
    if (modelOptions.testFlag(Hierarchical))
        return QAbstractItemModel::hasChildren(parent);
    // Keeps rows childless even when a subclass's rowCount() ignores its parent argument.
    if (parent.isValid())
        return false;
    return rowCount(parent) > 0 && columnCount(parent) > 0;
}

Qt::ItemFlags ClearbackgroundTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && !modelOptions.testFlag(Hierarchical))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

void ClearbackgroundTableModel::setColumnsWidth(QTreeView *view)
{
    if (!view)
        return;
    ColumnFit::fitColumns(view, ColumnFit::columnsOf(columns));
    // Kept for treeView(). A null view returns earlier and leaves the one kept before.
    columnsView = view;
}

void ClearbackgroundTableModel::setColumnsInfo(const QList<ColumnInfo> &newColumns)
{
    beginResetModel();
    columns = newColumns;
    endResetModel();
}

QString ClearbackgroundTableModel::columnKey(int column) const
{
    return column >= 0 && column < columns.size() ? columns.at(column).colId : QString();
}

// Compares keys exactly, case included, and gives the first match if a key occurs twice.
int ClearbackgroundTableModel::columnOf(const QString &colId) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).colId == colId)
            return i;
    }
    return -1;
}
