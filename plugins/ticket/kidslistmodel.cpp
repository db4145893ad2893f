/*
 * Serves a flat table of kids to Qt's item views and writes edited names straight back into the
 * list. Cells are matched to fields by column key, not by position. The shown numbers live in a
 * list parallel to the kids, so both have to grow, shrink and be reset together, between the begin
 * and end calls that announce the change to the views. Adding, removing and replacing kids each
 * leave the numbers running from 1 without gaps.
 */
#include "kidslistmodel.h"

#include <QUuid>

#include <algorithm>

namespace {
const QString keyPos = QStringLiteral("POS");
const QString keyLastName = QStringLiteral("LASTNAME");
const QString keyFirstName = QStringLiteral("FIRSTNAME");
const QString keyMidName = QStringLiteral("MIDNAME");
} // namespace

KidsListModel::KidsListModel(QObject *parent)
    : ClearbackgroundTableModel(parent, Hierarchical)
{
    columns = {{QStringLiteral("#"), Qt::AlignRight, 40, keyPos, -1},
               {tr("Фамилия"), Qt::AlignLeft, 100, keyLastName, -1},
               {tr("Имя"), Qt::AlignLeft, 100, keyFirstName, -1},
               {tr("Отчество"), Qt::AlignLeft, 100, keyMidName, -1}};
}

KidsListModel::~KidsListModel() = default;

QModelIndex KidsListModel::index(int row, int column, const QModelIndex &parent) const
{
    // Refusing a valid parent keeps the table flat, although the base class is constructed as
    // Hierarchical.
    if (parent.isValid() || row < 0 || row >= kidsList.size() || column < 0 || column >= columns.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex KidsListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int KidsListModel::rowCount(const QModelIndex &parent) const
{
    // A cell has no child rows; returning the full count for it would let a tree view nest the
    // list under each kid.
    return parent.isValid() ? 0 : kidsList.size();
}

QVariant KidsListModel::data(const QModelIndex &index, int role) const
{
    if (isCellIndex(index) && (role == Qt::DisplayRole || role == Qt::EditRole)) {
        const KidItem &kid = kidsList.at(index.row());
        const QString key = columnKey(index.column());
        // The number comes from the parallel list because it can differ from the row while a
        // removal is under way; row + 1 is only the fallback for a row without an entry.
        if (key == keyPos)
            return numbers.value(index.row(), index.row() + 1);
        if (key == keyFirstName)
            return kid.firstName;
        if (key == keyLastName)
            return kid.lastName;
        if (key == keyMidName)
            return kid.midName;
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool KidsListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isCellIndex(index) || role != Qt::EditRole)
        return QAbstractItemModel::setData(index, value, role);
    KidItem &kid = kidsList[index.row()];
    const QString key = columnKey(index.column());
    if (key == keyFirstName)
        kid.firstName = value.toString();
    else if (key == keyLastName)
        kid.lastName = value.toString();
    else if (key == keyMidName)
        kid.midName = value.toString();
    else
        return true;
    // Both roles are named because data returns the same text for display and for editing.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags KidsListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    const QString key = columnKey(index.column());
    if (isCellIndex(index) && (key == keyFirstName || key == keyLastName || key == keyMidName))
        f |= Qt::ItemIsEditable;
    return f;
}

void KidsListModel::setKids(const QList<KidItem> &kids)
{
    // A reset makes views drop their selection and persistent indexes, so this suits loading a
    // whole list, not changing single rows.
    beginResetModel();
    kidsList = kids;
    numbers.clear();
    for (int i = 0; i < kidsList.size(); ++i)
        numbers.append(i + 1);
    endResetModel();
}

QModelIndex KidsListModel::addKid()
{
    KidItem kid;
    kid.uuid = QUuid::createUuid().toString();
    const int row = kidsList.size();
    beginInsertRows(QModelIndex(), row, row);
    kidsList.append(kid);
    // row is the size before the append, so the third kid lands in row 2 with number 3.
    numbers.append(row + 1);
    endInsertRows();
    // Row numbers of the others stay; only the new row appears.
    return index(row, columnOf(keyLastName));
}

void KidsListModel::removeKids(const QModelIndexList &indexes)
{
    // A fully selected row arrives as four indexes, one per column. The distinct rows are
    // collected before anything is removed, since handling the same row twice would delete its
    // neighbour as well.
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        if (i.isValid() && i.model() == this && i.row() < kidsList.size() && !rows.contains(i.row()))
            rows.append(i.row());
    }
    if (rows.isEmpty())
        return;
    // From the bottom up, each row announced as what it is: rows in between stay.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // Removing rows 1 and 2 of four takes row 2 first, then row 1. That leaves the numbers 1 and 4
    // until renumber turns them into 1 and 2.
    for (int row : qAsConst(rows)) {
        beginRemoveRows(QModelIndex(), row, row);
        kidsList.removeAt(row);
        numbers.removeAt(row);
        endRemoveRows();
    }
    renumber();
}

void KidsListModel::renumber()
{
    for (int i = 0; i < numbers.size(); ++i)
        numbers[i] = i + 1;
    // An emptied list has no last row to end the range with, so nothing is announced for it.
    if (!kidsList.isEmpty())
        emit dataChanged(index(0, columnOf(keyPos)), index(kidsList.size() - 1, columnOf(keyPos)), {Qt::DisplayRole});
}
