#include "pilotschangesmodel.h"

#include "timeformat.h"

#include <QBrush>
#include <QHash>
#include <QJsonObject>

#include <algorithm>

namespace {

using Key = QPair<int, int>;   // competitor, change number

Key keyOf(const PilotChangeItem &item)
{
    return qMakePair(item.competitorId, item.changeNum);
}

} // namespace

PilotsChangesModel::PilotsChangesModel()
    : ClearbackgroundTableModel(nullptr)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {tr("Время"), 2, 80, QStringLiteral("TIME"), centred},
        {tr("Смена"), 2, 60, QStringLiteral("CHANGE_NUM"), centred},
        {tr("Номер"), 2, 80, QStringLiteral("NUM"), centred},
        {tr("Команда"), 1, 120, QStringLiteral("TEAM_NAME"), centred},
        {tr("Пилоты"), 1, 250, QStringLiteral("PILOTS_NAMES"), centred},
        {tr("Длительность"), 2, 90, QStringLiteral("PIT_TIME"), centred},
    };
}

PilotsChangesModel::~PilotsChangesModel() = default;

int PilotsChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// Rows follow their keys across a reorder (persistent indexes).
void PilotsChangesModel::replaceRows(const QList<PilotChangeItem> &fresh)
{
    replaceKeyedRows(rows, fresh, keyOf);
}

void PilotsChangesModel::updateChanges(const QJsonArray &intervalsData)
{
    QList<PilotChangeItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int competitorId = entry.value("competitorId").toInt(-1);
        QList<int> pending;
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i).competitorId == competitorId)
                pending.append(i);
        }
        for (const QJsonValue &iv : entry.value("intervals").toArray()) {
            const QJsonObject interval = iv.toObject();
            if (interval.value("prevPilotId").toInt(-1) == -1)
                continue;
            PilotChangeItem item;
            item.changeTime = QDateTime::fromMSecsSinceEpoch(interval.value("startTime").toVariant().toLongLong());
            item.changeNum = interval.value("numOrder").toInt(0) - 1;
            item.num = entry.value("num").toVariant().toString();
            item.teamName = entry.value("teamName").toString();
            item.pilotsNames = interval.value("prevPilotName").toString() + QStringLiteral(" >> ")
                + interval.value("pilotName").toString();
            item.pitTime = interval.value("pitTime").toInt(0);
            item.competitorId = interval.value("competitorId").toInt(-1);
            bool merged = false;
            for (int p = 0; p < pending.size(); ++p) {
                PilotChangeItem &row = fresh[pending.at(p)];
                if (row.competitorId == item.competitorId && row.changeNum == item.changeNum) {
                    row = item;
                    pending.removeAt(p);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                fresh.append(item);
        }
        for (int d = 0; d < pending.size(); ++d)
            fresh.removeAt(pending.at(d) - d);
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const PilotChangeItem &a, const PilotChangeItem &b) { return a.changeTime > b.changeTime; });
    replaceRows(fresh);
}

void PilotsChangesModel::updatePitTimes(const QJsonArray &pitlane)
{
    bool changed = false;
    for (const QJsonValue &v : pitlane) {
        const QJsonObject o = v.toObject();
        const int competitorId = o.value("competitorId").toInt(-1);
        for (PilotChangeItem &row : rows) {
            if (row.competitorId == competitorId) {
                row.pitTime = o.value("pitTime").toInt(0);
                changed = true;
                break;
            }
        }
    }
    if (changed) {
        const int column = columnOf(QStringLiteral("PIT_TIME"));
        emit dataChanged(index(0, column), index(rows.size() - 1, column));
    }
}

void PilotsChangesModel::removeCompetitor(int competitorId)
{
    QList<PilotChangeItem> fresh;
    for (const PilotChangeItem &row : qAsConst(rows)) {
        if (row.competitorId != competitorId)
            fresh.append(row);
    }
    replaceRows(fresh);
}

void PilotsChangesModel::clear()
{
    replaceRows({});
}

void PilotsChangesModel::setMinimalPitTime(int ms)
{
    emit layoutAboutToBeChanged();
    minimalPit = ms;
    emit layoutChanged();
}

QVariant PilotsChangesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const PilotChangeItem &item = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("TIME"))
            return item.changeTime.toString(QStringLiteral("hh:mm:ss"));
        if (key == QLatin1String("CHANGE_NUM"))
            return item.changeNum;
        if (key == QLatin1String("NUM"))
            return item.num;
        if (key == QLatin1String("TEAM_NAME"))
            return item.teamName;
        if (key == QLatin1String("PILOTS_NAMES"))
            return item.pilotsNames;
        if (key == QLatin1String("PIT_TIME"))
            return formatLapTime(item.pitTime);
    }
    if (role == Qt::BackgroundRole && key == QLatin1String("PIT_TIME") && item.pitTime < minimalPit)
        return QBrush(highlight, Qt::SolidPattern);
    if (role == Qt::TextAlignmentRole)
        return columns.at(index.column()).alignment | Qt::AlignVCenter;
    return ClearbackgroundTableModel::data(index, role);
}
