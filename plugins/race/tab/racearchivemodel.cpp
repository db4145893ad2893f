#include "racearchivemodel.h"

RaceArchiveModel::RaceArchiveModel()
{
    columns = {
        {tr("Дата"), Qt::AlignLeft, 120, QStringLiteral("DATE")},
        {tr("Название"), Qt::AlignLeft, 200, QStringLiteral("NAME")},
    };
}

RaceArchiveModel::~RaceArchiveModel()
{
    qDeleteAll(mItems);
}

void RaceArchiveModel::addRace(qint64 id, const QDateTime &date, const QString &name, const QString &guid)
{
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
    return parent.isValid() ? 0 : mItems.size();
}

QVariant RaceArchiveModel::data(const QModelIndex &index, int role) const
{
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
