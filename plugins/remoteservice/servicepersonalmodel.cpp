/*
 * Holds staff rows in memory for a table view and turns them into cell texts. The constructor
 * gives each column a key, and data() picks the field by that key, not by column number. Changes
 * go through clear(), addPerson() and setCode(), which notify the attached views.
 */
#include "servicepersonalmodel.h"

ServicePersonalModel::ServicePersonalModel(QObject *parent)
    : ClearbackgroundTableModel(parent)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns << ColumnInfo{tr("#"), Qt::AlignRight, 50, QStringLiteral("POS"), centred}
            << ColumnInfo{tr("ФИО"), Qt::AlignLeft, 150, QStringLiteral("NAME"), centred}
            << ColumnInfo{tr("Должность"), Qt::AlignLeft, 150, QStringLiteral("TITLE"), centred}
            << ColumnInfo{tr("Код доступа"), Qt::AlignLeft, 100, QStringLiteral("CODE"), centred};
}

int ServicePersonalModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QVariant ServicePersonalModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const Person &p = rows.at(index.row());
    const QString key = columnKey(index.column());
    // The position is computed, not stored: row 0 shows 1.
    if (key == QLatin1String("POS"))
        return index.row() + 1;
    if (key == QLatin1String("NAME"))
        return p.name;
    if (key == QLatin1String("TITLE"))
        return p.title;
    if (key == QLatin1String("CODE"))
        return p.code;
    return QVariant();
}

void ServicePersonalModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

void ServicePersonalModel::addPerson(const Person &person)
{
    // The new row's index is the size before the append: with 3 rows, first and last are both 3.
    beginInsertRows(QModelIndex(), rows.size(), rows.size());
    rows.append(person);
    endInsertRows();
}

void ServicePersonalModel::setCode(int id, const QString &code)
{
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).id != id)
            continue;
        rows[row].code = code;
        // Signals the whole row, columns 0 to 3 with the four set up above.
        emit dataChanged(index(row, 0), index(row, columns.size() - 1));
        return;
    }
}

ServicePersonalModel::Person ServicePersonalModel::person(int row) const
{
    return row >= 0 && row < rows.size() ? rows.at(row) : Person();
}
