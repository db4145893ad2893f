/*
 * Serves the names of the points schemes as a flat list that can be edited in place, and keeps
 * track of what changed. setSchemes fills the list with unmodified items; a rename or a new script
 * then marks just its own item. Removal instead marks the model and moves the item to
 * removedSchemes, so its id is still known afterwards.
 */
#include "pointsschememodel.h"

PointsSchemeItem::PointsSchemeItem()
    : name(PointsSchemeModel::tr("Новая схема"))
{
}

PointsSchemeModel::PointsSchemeModel()
    : QAbstractListModel(nullptr)
{
}

PointsSchemeModel::~PointsSchemeModel() = default;

bool PointsSchemeModel::isRow(const QModelIndex &index) const
{
    // An index of another model, such as a proxy, is refused, because its row number need not fit
    // this list.
    return index.isValid() && index.model() == this && !index.parent().isValid() && index.column() == 0
        && index.row() >= 0 && index.row() < schemes.size();
}

int PointsSchemeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : schemes.size();
}

QVariant PointsSchemeModel::data(const QModelIndex &index, int role) const
{
    if (!isRow(index) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return schemes.at(index.row()).name;
}

bool PointsSchemeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isRow(index) || role != Qt::EditRole)
        return false;
    PointsSchemeItem &item = schemes[index.row()];
    const QString text = value.toString();
    // Committing the editor with the same text succeeds but marks nothing and sends no signal.
    if (text != item.name) {
        item.modified = true;
        item.name = text;
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    }
    return true;
}

Qt::ItemFlags PointsSchemeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (isRow(index))
        f |= Qt::ItemIsEditable;
    return f;
}

void PointsSchemeModel::setSchemes(const QMap<int, QJsonObject> &map)
{
    beginResetModel();
    schemes.clear();
    // QMap iterates by ascending key, so the rows come out ordered by scheme id.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        PointsSchemeItem item;
        item.id = it.key();
        item.name = it.value().value(QStringLiteral("name")).toString();
        item.script = it.value().value(QStringLiteral("script")).toString();
        item.modified = false;
        schemes.append(item);
    }
    endResetModel();
}

QModelIndex PointsSchemeModel::addScheme()
{
    // The new row goes to the end: with three schemes both bounds are 3, the row number it is
    // about to get.
    beginInsertRows(QModelIndex(), schemes.size(), schemes.size());
    schemes.append(PointsSchemeItem());
    endInsertRows();
    schemes.last().modified = true;
    return index(schemes.size() - 1, 0);
}

void PointsSchemeModel::removeScheme(int row)
{
    if (row < 0 || row >= schemes.size())
        return;
    modified = true;
    beginRemoveRows(QModelIndex(), row, row);
    removedSchemes.append(schemes.takeAt(row));
    endRemoveRows();
}

void PointsSchemeModel::setScript(int row, const QString &script)
{
    // No dataChanged follows a new script, since data never shows the script.
    if (row < 0 || row >= schemes.size() || schemes.at(row).script == script)
        return;
    schemes[row].script = script;
    schemes[row].modified = true;
}
