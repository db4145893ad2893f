/*
 * Backs an editable table of service operations whose rows are kept in the order they were added.
 * An edited name is written to its entry first and then announced with operationNameChanged. A row
 * made by addEmptyOperation carries id -1 until setNewOperationId puts the stored id in, so naming
 * a new row and receiving its id are two separate steps.
 */
#include "serviceoperationsmodel.h"

ServiceOperationsModel::ServiceOperationsModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns << ColumnInfo{QStringLiteral("#"), Qt::AlignRight, 60, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("Операция"), Qt::AlignLeft, 140, QStringLiteral("NAME"), centred};
}

int ServiceOperationsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : entries.size();
}

QVariant ServiceOperationsModel::data(const QModelIndex &index, int role) const
{
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && isCellIndex(index)) {
        const QString key = columnKey(index.column());
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NAME"))
            return entries.at(index.row()).name;
    }
    return ClearbackgroundTableModel::data(index, role);
}

Qt::ItemFlags ServiceOperationsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    if (isCellIndex(index) && columnKey(index.column()) == QLatin1String("NAME"))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ServiceOperationsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index) || columnKey(index.column()) != QLatin1String("NAME"))
        return ClearbackgroundTableModel::setData(index, value, role);
    // The entry changes before the signal goes out, so a receiver that reads operations() already
    // finds the new name. A row not stored yet is announced with id -1.
    Operation &entry = entries[index.row()];
    entry.name = value.toString();
    // The editor already shows the text; the page stores it and answers with the new id.
    emit operationNameChanged(entry.id, entry.name);
    return true;
}

void ServiceOperationsModel::addOperation(const Operation &operation)
{
    entries.append(operation);
}

QModelIndex ServiceOperationsModel::addEmptyOperation()
{
    const int row = entries.size();
    beginInsertRows(QModelIndex(), row, row);
    entries.append(Operation{});
    endInsertRows();
    // Column 1 is the name column in the constructor's order, the one cell of the new row that
    // flags() makes editable.
    return index(row, 1);
}

void ServiceOperationsModel::removeOperation(int id)
{
    for (int row = 0; row < entries.size(); ++row) {
        if (entries.at(row).id == id) {
            // A reset: every later row's number changes with it.
            beginResetModel();
            entries.removeAt(row);
            endResetModel();
            return;
        }
    }
}

// Gives the id to the first entry still at -1. With two unstored rows, the upper one takes the id
// that arrives first.
void ServiceOperationsModel::setNewOperationId(int id)
{
    for (Operation &entry : entries) {
        if (entry.id == -1) {
            entry.id = id;
            return;
        }
    }
}
