/*
 * Keeps the groups as heap items that the model owns and shows them as an editable table. Records
 * come in through setGroups and go out through getGroups, and setData, insertGroup and
 * removeGroups change them in between. Those three send groupsListChanged after the change, so a
 * listener that calls getGroups reads the new state. nextGroupId stays above the ids loaded, which
 * gives a new group an id of its own.
 */
#include "groupslistmodel.h"

#include "columnfit.h"

#include <QBrush>
#include <QJsonObject>

#include <algorithm>

namespace {
const QString kBase = QStringLiteral("base");
const QString kAdditional = QStringLiteral("additional");
}

GroupsListModel::GroupsListModel(QObject *parent)
    : ClearbackgroundTableModel(parent, VerticalCentre)
{
    setObjectName(QStringLiteral("mGroupsListModel"));
    // Methods look columns up by key, but insertGroup returns column 1 by number, so NAME has to
    // stay second.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 40, QStringLiteral("POS"), -1},
        {tr("Категория"), Qt::AlignLeft, 60, QStringLiteral("NAME"), -1},
        {tr("Тип"), Qt::AlignLeft, 80, QStringLiteral("GROUPTYPE"), -1},
        {tr("Комментарий"), Qt::AlignLeft, 180, QStringLiteral("COMMENT"), -1},
        {tr("Кол-во"), Qt::AlignRight, 50, QStringLiteral("COUNT"), -1},
    };
}

GroupsListModel::~GroupsListModel()
{
    qDeleteAll(mRows);
}

int GroupsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : mRows.size();
}

void GroupsListModel::setColumnsWidth(QTreeView *view)
{
    ClearbackgroundTableModel::setColumnsWidth(view);
    // These are the labels data() shows for the two types; a label changed there has to change
    // here too, or the width no longer fits.
    ColumnFit::fitToTexts(view, columnOf(QStringLiteral("GROUPTYPE")), {tr("Основная"), tr("Дополнительная")});
}

QVariant GroupsListModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const GroupsListItem *g = mRows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NAME"))
            return g->name;
        if (key == QLatin1String("COMMENT"))
            return g->comment;
        if (key == QLatin1String("GROUPTYPE")) {
            if (g->groupType == kBase)
                return tr("Основная");
            if (g->groupType == kAdditional)
                return tr("Дополнительная");
            // setGroups accepts any string as a type, so an unknown one is shown as an empty cell.
            return QString();
        }
        if (key == QLatin1String("COUNT"))
            return g->racersCount;
    } else if (role == Qt::ForegroundRole && g->groupType == kAdditional) {
        return QBrush(Qt::blue);
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool GroupsListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return false;
    GroupsListItem *g = mRows.at(index.row());
    const QString key = columnKey(index.column());
    if (key == QLatin1String("NAME")) {
        g->name = value.toString();
    } else if (key == QLatin1String("COMMENT")) {
        g->comment = value.toString();
    } else if (key == QLatin1String("GROUPTYPE")) {
        // The value is the stored code, as the delegate's combo sends it, not the label data()
        // returns. "additional" is taken, while "Дополнительная" is refused and leaves the group
        // as it was.
        const QString type = value.toString();
        if (type != kBase && type != kAdditional)
            return false;
        g->groupType = type;
    } else {
        return false;
    }
    emit groupsListChanged();
    return true;
}

Qt::ItemFlags GroupsListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    const QString key = columnKey(index.column());
    if (index.isValid() && (key == QLatin1String("NAME") || key == QLatin1String("GROUPTYPE") || key == QLatin1String("COMMENT")))
        f |= Qt::ItemIsEditable;
    return f;
}

QModelIndex GroupsListModel::insertGroup(const QModelIndex &after)
{
    // The new row goes below the given one, so after row 1 it is row 2; without a cell index it
    // goes to the end.
    const int pos = isCellIndex(after) ? after.row() + 1 : mRows.size();
    auto *g = new GroupsListItem;
    g->id = nextGroupId++;
    g->name = QStringLiteral("ГР");
    beginInsertRows(QModelIndex(), pos, pos);
    mRows.insert(pos, g);
    endInsertRows();
    emit groupsListChanged();
    return index(pos, 1);
}

void GroupsListModel::removeGroups(const QModelIndexList &indexes)
{
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        // A selection can hold several cells of one row, and the row must be removed once.
        if (!rows.contains(i.row()))
            rows.append(i.row());
    }
    std::sort(rows.begin(), rows.end());
    int shift = 0;
    for (int r : qAsConst(rows)) {
        // Rows go in ascending order and each removal moves the later ones up by one. For rows 1
        // and 3, row 1 goes first, then shift is -1 and the old row 3 is removed at 2.
        const int pos = r + shift;
        if (pos >= 0 && pos < mRows.size()) {
            beginRemoveRows(QModelIndex(), pos, pos);
            delete mRows.takeAt(pos);
            endRemoveRows();
            --shift;
        }
    }
    emit groupsListChanged();
}

QJsonArray GroupsListModel::getGroups() const
{
    // racersCount is not written: it is read in setGroups for display only.
    QJsonArray out;
    for (const GroupsListItem *g : mRows)
        out.append(QJsonObject{{QStringLiteral("id"), g->id}, {QStringLiteral("name"), g->name},
                               {QStringLiteral("comment"), g->comment}, {QStringLiteral("groupType"), g->groupType}});
    return out;
}

void GroupsListModel::setGroups(const QJsonArray &groups)
{
    beginResetModel();
    // Sends no groupsListChanged, so loading does not look like an edit.
    nextGroupId = 0;
    qDeleteAll(mRows);
    mRows.clear();
    for (const QJsonValue &v : groups) {
        const QJsonObject o = v.toObject();
        auto *g = new GroupsListItem;
        g->id = o.value(QStringLiteral("id")).toInt(0);
        g->name = o.value(QStringLiteral("name")).toString();
        g->groupType = o.value(QStringLiteral("groupType")).isString() ? o.value(QStringLiteral("groupType")).toString() : kBase;
        g->comment = o.value(QStringLiteral("comment")).toString();
        g->racersCount = o.value(QStringLiteral("racersCount")).toInt(0);
        // Loaded ids 3 and 1 leave nextGroupId at 4, whatever their order.
        if (g->id >= nextGroupId)
            nextGroupId = g->id + 1;
        mRows.append(g);
    }
    endResetModel();
}
