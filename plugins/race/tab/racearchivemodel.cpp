/*
 * Lists stored races for a table view. The static readRaces queries the database into plain
 * values, and setRaces or addRace turns these into heap items that the model owns. The view then
 * reads them through rowCount and data, where the column key chosen in the constructor decides
 * which field a cell shows.
 */
#include "racearchivemodel.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

RaceArchiveModel::RaceArchiveModel()
{
    // The keys DATE and NAME are what data compares against, so a key changed here must change
    // there too.
    columns = {
        {tr("Дата"), Qt::AlignLeft, 120, QStringLiteral("DATE")},
        {tr("Название"), Qt::AlignLeft, 200, QStringLiteral("NAME")},
    };
}

QList<RaceArchiveItem> RaceArchiveModel::readRaces(QSqlDatabase db, qint64 exceptId, const char *who)
{
    QList<RaceArchiveItem> races;
    if (!db.isOpen())
        return races;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id,race_date,race_name,race_guid FROM races WHERE id<>? "
                             "ORDER BY race_date DESC LIMIT 100"));
    q.addBindValue(exceptId);
    if (!q.exec()) {
        qWarning() << who << "listing races failed:" << q.lastError().text();
        return races;
    }
    while (q.next()) {
        RaceArchiveItem item;
        item.id = q.value(0).toLongLong();
        item.date = q.value(1).toDateTime();
        item.name = q.value(2).toString();
        item.guid = q.value(3).toString();
        races.append(item);
    }
    return races;
}

RaceArchiveModel::~RaceArchiveModel()
{
    qDeleteAll(mItems);
}

void RaceArchiveModel::addRace(qint64 id, const QDateTime &date, const QString &name, const QString &guid)
{
    // First and last are both the old size: with 4 rows, the new one is announced as row 4.
    beginInsertRows(QModelIndex(), mItems.size(), mItems.size());
    mItems.append(new RaceArchiveItem{id, date, name, guid});
    endInsertRows();
}

void RaceArchiveModel::setRaces(const QList<RaceArchiveItem> &races)
{
    beginResetModel();
    qDeleteAll(mItems);
    mItems.clear();
    for (const RaceArchiveItem &r : races)
        mItems.append(new RaceArchiveItem(r));
    endResetModel();
}

void RaceArchiveModel::clearRaces()
{
    beginResetModel();
    qDeleteAll(mItems);
    mItems.clear();
    endResetModel();
}

int RaceArchiveModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : mItems.size();
}

QVariant RaceArchiveModel::data(const QModelIndex &index, int role) const
{
    // Other roles, and cells outside the list, are left to the base class.
    if (role == Qt::DisplayRole && isCellIndex(index) && index.row() < mItems.size()) {
        const RaceArchiveItem *item = mItems.at(index.row());
        const QString key = columnKey(index.column());
        if (key == QLatin1String("DATE"))
            return item->date.isValid() ? item->date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
        if (key == QLatin1String("NAME"))
            return item->name;
    }
    return ClearbackgroundTableModel::data(index, role);
}
