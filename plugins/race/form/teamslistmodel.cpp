/*
 * Keeps the editable table of teams and marks clashing numbers and transponders in red. The model
 * owns the TeamsListItem objects in mRows, and mIndex maps teamId to the same pointers, so both
 * must change together whenever a team is added or freed. Operator edits enter through setData and
 * leave as teamDataChanged, whereas the other mutators change rows without emitting that signal.
 * Removing teams is announced once per call through teamsDeleted.
 */
#include "teamslistmodel.h"

#include <QBrush>

TeamsListModel::TeamsListModel(QObject *parent)
    : ClearbackgroundTableModel(parent, VerticalCentre)
{
    setObjectName(QStringLiteral("mTeamsListModel"));
    // The upper-case key in each entry is what data, setData and flags compare against, so
    // renaming one means changing it there too. The order matters to insertTeam, which returns
    // column 1, the NAME cell.
    columns = {
        {QStringLiteral("#"), Qt::AlignRight, 50, QStringLiteral("POS"), -1},
        {tr("Название"), Qt::AlignLeft, 180, QStringLiteral("NAME"), -1},
        {tr("Номер"), Qt::AlignRight, 60, QStringLiteral("NUM"), -1},
        {tr("Датчик"), Qt::AlignRight, 60, QStringLiteral("TRANSPONDER"), -1},
        {tr("Кол-во\nучастников"), Qt::AlignRight, 60, QStringLiteral("COUNT"), Qt::AlignCenter},
        {tr("Пин код"), Qt::AlignCenter, 60, QStringLiteral("PIN"), -1},
    };
}

TeamsListModel::~TeamsListModel()
{
    qDeleteAll(mRows);
}

int TeamsListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, which is how Qt views recognise a flat table rather than a
    // tree.
    return parent.isValid() ? 0 : mRows.size();
}

QVariant TeamsListModel::data(const QModelIndex &index, int role) const
{
    if (!isCellIndex(index))
        return ClearbackgroundTableModel::data(index, role);
    const TeamsListItem *t = mRows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NAME"))
            return t->name;
        if (key == QLatin1String("NUM"))
            return t->num;
        if (key == QLatin1String("PIN"))
            return t->pinCode;
        // An unset transponder, stored as -1, appears as an empty cell and also opens as an empty
        // editor.
        if (key == QLatin1String("TRANSPONDER"))
            return t->transponderId == -1 ? QString() : QString::number(t->transponderId);
        // Zero and the -1 used for an unknown count both show as blank.
        if (key == QLatin1String("COUNT"))
            return t->racersCount > 0 ? QVariant(t->racersCount) : QVariant(QString());
    } else if (role == Qt::BackgroundRole) {
        // The cell is compared with every other row, so both sides of a clash turn red: if two
        // teams have transponder 17, both TRANSPONDER cells are marked. Unset transponders and
        // empty numbers are excluded, otherwise all teams without one would clash with each other.
        bool duplicate = false;
        for (const TeamsListItem *other : mRows) {
            if (other == t)
                continue;
            if (key == QLatin1String("TRANSPONDER") && t->transponderId >= 0 && other->transponderId == t->transponderId)
                duplicate = true;
            else if (key == QLatin1String("NUM") && !t->num.isEmpty() && other->num == t->num)
                duplicate = true;
        }
        if (duplicate)
            return QBrush(Qt::red);
    }
    return ClearbackgroundTableModel::data(index, role);
}

bool TeamsListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !isCellIndex(index))
        return false;
    TeamsListItem *t = mRows.at(index.row());
    const QString key = columnKey(index.column());
    if (key == QLatin1String("NAME")) {
        t->name = value.toString();
        // Emitted after the new value is stored, so a slot that reads the model back sees it. The
        // object carries just the team id and the edited field.
        emit teamDataChanged(t->teamId, QJsonObject{{QStringLiteral("teamId"), t->teamId}, {QStringLiteral("teamName"), t->name}});
        return true;
    }
    if (key == QLatin1String("TRANSPONDER")) {
        const int old = t->transponderId;
        bool ok = false;
        // Text that does not parse as an integer, an empty string included, clears the
        // transponder: " 12 " gives 12, while "abc" gives -1.
        const int v = value.toString().trimmed().toInt(&ok);
        t->transponderId = ok ? v : -1;
        // The previous value goes along because the row has already been overwritten and the
        // receiver could no longer read it here.
        emit teamDataChanged(t->teamId, QJsonObject{{QStringLiteral("transponderId"), t->transponderId},
                                                    {QStringLiteral("oldTransponder"), old},
                                                    {QStringLiteral("teamId"), t->teamId}});
        return true;
    }
    if (key == QLatin1String("NUM")) {
        t->num = value.toString();
        emit teamDataChanged(t->teamId, QJsonObject{{QStringLiteral("num"), t->num}, {QStringLiteral("teamId"), t->teamId}});
        return true;
    }
    return false;
}

Qt::ItemFlags TeamsListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = ClearbackgroundTableModel::flags(index);
    const QString key = columnKey(index.column());
    if (index.isValid() && (key == QLatin1String("NAME") || key == QLatin1String("NUM") || key == QLatin1String("TRANSPONDER")))
        f |= Qt::ItemIsEditable;
    return f;
}

// A linear scan that returns the first match or nullptr, which callers treat as nothing to do.
TeamsListItem *TeamsListModel::find(int teamId) const
{
    for (TeamsListItem *t : mRows) {
        if (t->teamId == teamId)
            return t;
    }
    return nullptr;
}

// Rebuilds the lookup from mRows, which is the authority. If two rows share a teamId the later one
// wins here, whereas find returns the earlier.
void TeamsListModel::rebuildIndex()
{
    mIndex.clear();
    for (TeamsListItem *t : qAsConst(mRows))
        mIndex.insert(t->teamId, t);
}

void TeamsListModel::appendTeam(int teamId, const QString &name, int racersCount)
{
    auto *t = new TeamsListItem;
    t->teamId = teamId;
    t->name = name;
    t->racersCount = racersCount;
    beginInsertRows(QModelIndex(), mRows.size(), mRows.size());
    mRows.append(t);
    mIndex.insert(teamId, t);
    endInsertRows();
}

QModelIndex TeamsListModel::insertTeam(const QModelIndex &after, int teamId)
{
    // The new row goes directly below the given one, so after row 2 it becomes row 3; without a
    // usable index it goes to the end.
    const int pos = isCellIndex(after) ? after.row() + 1 : mRows.size();
    auto *t = new TeamsListItem;
    t->teamId = teamId;
    t->name = tr("Новая команда");
    beginInsertRows(QModelIndex(), pos, pos);
    mRows.insert(pos, t);
    mIndex.insert(teamId, t);
    endInsertRows();
    return index(pos, 1);
}

// Replaces the whole list inside a model reset, so indexes and selections held by views become
// invalid.
void TeamsListModel::setTeams(const QJsonArray &teams)
{
    beginResetModel();
    qDeleteAll(mRows);
    mRows.clear();
    for (const QJsonValue &v : teams) {
        const QJsonObject o = v.toObject();
        auto *t = new TeamsListItem;
        // toInt falls back to -1 when the key is missing or the value is not a JSON number, so an
        // id sent as the string "17" also ends up as -1.
        t->teamId = o.value(QStringLiteral("teamId")).toInt(-1);
        t->num = o.value(QStringLiteral("num")).toString();
        t->name = o.value(QStringLiteral("name")).toString();
        t->pinCode = o.value(QStringLiteral("pinCode")).toString();
        t->transponderId = o.value(QStringLiteral("transponderId")).toInt(-1);
        t->racersCount = o.value(QStringLiteral("racersCount")).toInt(-1);
        mRows.append(t);
    }
    // Must run before endResetModel: until then mIndex still points at the freed items, and views
    // start reading again once the reset ends.
    rebuildIndex();
    endResetModel();
}

// Expects a complete record for these three fields: a key left out of the object blanks the stored
// value instead of keeping it. The name and racers count are untouched.
void TeamsListModel::updateTeam(int teamId, const QJsonObject &team)
{
    TeamsListItem *t = find(teamId);
    if (!t)
        return;
    // The layout signals make views refresh the whole table, which matters because a new number or
    // transponder can change the red marking of other rows.
    emit layoutAboutToBeChanged();
    t->pinCode = team.value(QStringLiteral("pinCode")).toString();
    t->transponderId = team.value(QStringLiteral("transponderId")).toInt(-1);
    t->num = team.value(QStringLiteral("num")).toString();
    emit layoutChanged();
}

void TeamsListModel::setTeamName(int teamId, const QString &name)
{
    TeamsListItem *t = find(teamId);
    if (!t)
        return;
    emit layoutAboutToBeChanged();
    t->name = name;
    emit layoutChanged();
}

void TeamsListModel::setRacersCount(int teamId, int count)
{
    if (TeamsListItem *t = find(teamId))
        t->racersCount = count;
}

void TeamsListModel::decrementRacersCount(int teamId)
{
    // Going from 1 to 0 turns the displayed count into a blank cell.
    if (TeamsListItem *t = find(teamId))
        t->racersCount -= 1;
}

QModelIndex TeamsListModel::removeTeams(const QModelIndexList &indexes)
{
    // A selection holds one index per cell, so several may share a row; each row is kept once, or
    // its neighbours would be deleted too.
    QList<int> rows;
    for (const QModelIndex &i : indexes) {
        if (!rows.contains(i.row()))
            rows.append(i.row());
    }
    const QModelIndex result = indexes.isEmpty() ? QModelIndex() : indexes.last();
    QList<qint32> removed;
    while (!rows.isEmpty()) {
        const int r = rows.takeFirst();
        if (r >= 0 && r < mRows.size()) {
            beginRemoveRows(QModelIndex(), r, r);
            TeamsListItem *t = mRows.takeAt(r);
            removed.append(t->teamId);
            delete t;
            // Drops the pointer just freed from mIndex before endRemoveRows lets views and slots
            // react.
            rebuildIndex();
            endRemoveRows();
        }
        // Rows below the removed one have moved up by one, so pending numbers follow: with rows 1
        // and 3 selected, removing 1 turns the 3 into 2. This lets the selection come in any
        // order.
        for (int &other : rows) {
            if (other >= r)
                --other;
        }
    }
    // Sent after the rows are gone, and also with an empty list when nothing was removed.
    emit teamsDeleted(removed);
    return result;
}

void TeamsListModel::clear()
{
    beginResetModel();
    // The lookup is emptied before the items are freed, so it never holds dangling pointers.
    mIndex.clear();
    qDeleteAll(mRows);
    mRows.clear();
    endResetModel();
}
