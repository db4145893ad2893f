#include "intervalsreportmodel.h"

#include "timeformat.h"

#include <QBrush>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>

#include <algorithm>

namespace {

using Key = QPair<int, int>;   // competitor, order of the interval

Key keyOf(const PilotIntervalItem &item)
{
    return qMakePair(item.competitorId, item.numOrder);
}

// Teams (positive ids) first, then the smaller id; within a competitor by interval order.
bool before(const PilotIntervalItem &a, const PilotIntervalItem &b)
{
    if (a.competitorId != b.competitorId) {
        if (a.competitorId > 0 && b.competitorId < 0)
            return true;
        if (a.competitorId < 0 && b.competitorId > 0)
            return false;
        return a.competitorId < b.competitorId;
    }
    return a.numOrder < b.numOrder;
}

} // namespace

IntervalsReportModel::IntervalsReportModel()
    : ClearbackgroundTableModel(nullptr)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {tr("Номер"), 2, 60, QStringLiteral("NUM"), centred},
        {tr("Пилот"), 1, 120, QStringLiteral("PILOT_NAME"), centred},
        {tr("Команда"), 1, 120, QStringLiteral("TEAM_NAME"), centred},
        {tr("Круг\nначала"), 2, 80, QStringLiteral("START_LAP"), centred},
        {tr("Круг\nокончания"), 2, 80, QStringLiteral("END_LAP"), centred},
        {tr("Время\nначала"), 2, 100, QStringLiteral("START_TIME"), centred},
        {tr("Время\nокончания"), 2, 100, QStringLiteral("END_TIME"), centred},
        {tr("Интервал"), 2, 80, QStringLiteral("INTERVAL_TIME"), centred},
    };
}

IntervalsReportModel::~IntervalsReportModel() = default;

int IntervalsReportModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

// Rows follow their keys across a reorder (persistent indexes).
void IntervalsReportModel::replaceRows(const QList<PilotIntervalItem> &fresh)
{
    replaceKeyedRows(rows, fresh, keyOf);
}

void IntervalsReportModel::updateIntervals(const QJsonArray &intervalsData)
{
    QList<PilotIntervalItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int competitorId = entry.value("competitorId").toInt(-1);
        QList<int> pending;
        int first = -1;
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i).competitorId == competitorId) {
                first = i;
                break;
            }
        }
        for (int i = first; first >= 0 && i < fresh.size() && fresh.at(i).competitorId == competitorId; ++i)
            pending.append(i);
        const QString teamName = entry.value("teamName").toString();
        for (const QJsonValue &iv : entry.value("intervals").toArray()) {
            const QJsonObject o = iv.toObject();
            PilotIntervalItem item;
            item.pilotId = o.value("pilotId").toInt(-1);
            item.competitorId = competitorId;
            item.numOrder = o.value("numOrder").toInt(0);
            item.pilotName = o.value("pilotName").toString();
            item.teamName = teamName;
            item.startLap = o.value("startLap").toInt(0);
            item.endLap = o.value("endLap").toInt(0);
            item.startTime = o.value("startTime").toVariant().toLongLong();
            item.endTime = o.value("endTime").toVariant().toLongLong();
            item.intervalTime = o.value("intervalTime").toInt(0);
            item.isCurrent = o.value("isCurrent").toBool(false);
            bool merged = false;
            for (int p = 0; p < pending.size(); ++p) {
                if (fresh.at(pending.at(p)).numOrder == item.numOrder) {
                    fresh[pending.at(p)] = item;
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
    std::stable_sort(fresh.begin(), fresh.end(), before);
    replaceRows(fresh);
}

void IntervalsReportModel::updateSessionTimes(const QJsonArray &sessionData)
{
    bool changed = false;
    for (PilotIntervalItem &row : rows) {
        if (!row.isCurrent)
            continue;
        for (const QJsonValue &v : sessionData) {
            const QJsonObject o = v.toObject();
            if (o.value("competitorId").toInt(-1) == row.competitorId) {
                row.intervalTime = o.value("sessionTime").toInt(0);
                row.endLap = o.value("endLap").toInt(0);
                changed = true;
            }
        }
    }
    if (changed)
        emit dataChanged(index(0, 0), index(rows.size() - 1, columns.size() - 1));
}

void IntervalsReportModel::removeCompetitor(int competitorId)
{
    QList<PilotIntervalItem> fresh;
    for (const PilotIntervalItem &row : qAsConst(rows)) {
        if (row.competitorId != competitorId)
            fresh.append(row);
    }
    replaceRows(fresh);
}

void IntervalsReportModel::clear()
{
    replaceRows({});
}

void IntervalsReportModel::setRaceLimits(const QJsonValue &raceParams)
{
    const QJsonObject params = raceParams.toObject();
    emit layoutAboutToBeChanged();
    maximalSessionTime = params.value("maximalSessionTime").toInt(0) * 60000;
    minimalSessionTime = params.value("minimalSessionTime").toInt(0) * 60000;
    emit layoutChanged();
}

QVariant IntervalsReportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const PilotIntervalItem &item = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("NUM"))
            return item.numOrder;
        if (key == QLatin1String("PILOT_NAME"))
            return item.pilotName;
        if (key == QLatin1String("TEAM_NAME"))
            return item.teamName;
        if (key == QLatin1String("START_LAP"))
            return item.startLap;
        if (key == QLatin1String("END_LAP"))
            return item.endLap;
        if (key == QLatin1String("START_TIME"))
            return QDateTime::fromMSecsSinceEpoch(item.startTime).toString(QStringLiteral("HH:mm:ss.zzz"));
        if (key == QLatin1String("END_TIME"))
            return QDateTime::fromMSecsSinceEpoch(item.endTime).toString(QStringLiteral("HH:mm:ss.zzz"));
        if (key == QLatin1String("INTERVAL_TIME"))
            return formatLapTime(item.intervalTime);
    }
    if (role == Qt::BackgroundRole && key == QLatin1String("INTERVAL_TIME")
        && ((maximalSessionTime != 0 && item.intervalTime > maximalSessionTime)
            || (minimalSessionTime != 0 && item.intervalTime < minimalSessionTime)))
        return QBrush(highlight, Qt::SolidPattern);
    if (role == Qt::TextAlignmentRole)
        return columns.at(index.column()).alignment | Qt::AlignVCenter;
    return ClearbackgroundTableModel::data(index, role);
}
