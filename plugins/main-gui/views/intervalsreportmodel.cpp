/*
 * Builds the rows of a team race's interval table from reports and keeps the running intervals
 * current in between. updateIntervals() merges each competitor's intervals into a copy of the
 * rows, sorts the copy and hands it to replaceRows(), while updateSessionTimes() writes into the
 * existing rows directly. display() and marked() answer for one cell at a time by the column key
 * set in the constructor, and marked() measures against the limits setRaceLimits() stored last.
 */
#include "intervalsreportmodel.h"

#include "timeformat.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>

IntervalsReportModel::IntervalsReportModel()
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // The key string ties a column to its branch in display() and marked(): a key changed only
    // here would get an invalid QVariant from display().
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

void IntervalsReportModel::updateIntervals(const QJsonArray &intervalsData)
{
    QList<PilotIntervalItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int competitorId = entry.value("competitorId").toInt(-1);
        // A competitor's intervals stand together: the run of them from its first row.
        QList<int> pending;
        // Looked up anew for each entry, because merging the entry before may have shifted the
        // rows of fresh.
        int first = -1;
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i).competitorId == competitorId) {
                first = i;
                break;
            }
        }
        // Competitor ids 5, 7, 7, 9 give pending 1 and 2 for competitor 7. A competitor without
        // rows leaves first at -1 and pending empty; the test on first keeps at(-1) from being
        // reached.
        for (int i = first; first >= 0 && i < fresh.size() && fresh.at(i).competitorId == competitorId; ++i)
            pending.append(i);
        const QString teamName = entry.value("teamName").toString();
        QList<PilotIntervalItem> incoming;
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
            // Milliseconds since the epoch do not fit an int: toInt() would return its default for
            // 1700000000000, so the value is read as 64 bits.
            item.startTime = o.value("startTime").toVariant().toLongLong();
            item.endTime = o.value("endTime").toVariant().toLongLong();
            item.intervalTime = o.value("intervalTime").toInt(0);
            item.isCurrent = o.value("isCurrent").toBool(false);
            incoming.append(item);
        }
        // Within a competitor an interval is recognised by numOrder alone, the same pair keyOf()
        // uses, so a changed pilot name or end lap does not make it another interval.
        mergeCompetitor(fresh, pending, incoming, [](const PilotIntervalItem &row, const PilotIntervalItem &item) {
            return row.numOrder == item.numOrder;
        });
    }
    // Within a competitor by interval order.
    std::stable_sort(fresh.begin(), fresh.end(), [](const PilotIntervalItem &a, const PilotIntervalItem &b) {
        if (a.competitorId != b.competitorId)
            return competitorBefore(a.competitorId, b.competitorId);
        return a.numOrder < b.numOrder;
    });
    replaceRows(fresh);
}

void IntervalsReportModel::updateSessionTimes(const QJsonArray &sessionData)
{
    bool changed = false;
    // Finished intervals keep their reported values. The two fields written here take no part in
    // keyOf() or in the sort order, so the rows need no new sorting.
    for (PilotIntervalItem &row : rows) {
        if (!row.isCurrent)
            continue;
        for (const QJsonValue &v : sessionData) {
            const QJsonObject o = v.toObject();
            // The search does not stop at a match: with two entries for one competitor the later
            // one wins, and a field missing from it becomes 0.
            if (o.value("competitorId").toInt(-1) == row.competitorId) {
                row.intervalTime = o.value("sessionTime").toInt(0);
                row.endLap = o.value("endLap").toInt(0);
                changed = true;
            }
        }
    }
    if (changed)
        announceAllChanged();
}

void IntervalsReportModel::setRaceLimits(const QJsonValue &raceParams)
{
    const QJsonObject params = raceParams.toObject();
    emit layoutAboutToBeChanged();
    // Limits arrive in minutes and are kept in milliseconds, the unit of intervalTime: 40 becomes
    // 2400000. A missing limit, or a value that is no object, gives 0, which marked() takes as no
    // limit.
    maximalSessionTime = params.value("maximalSessionTime").toInt(0) * 60000;
    minimalSessionTime = params.value("minimalSessionTime").toInt(0) * 60000;
    emit layoutChanged();
}

QVariant IntervalsReportModel::display(const PilotIntervalItem &item, const QString &key) const
{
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
    return QVariant();
}

// Both comparisons are strict: with a maximum of 2400000 an interval of exactly that length stays
// unmarked and 2400001 is marked. isCurrent is not looked at, so a running interval is marked as
// too short until it reaches the minimum.
bool IntervalsReportModel::marked(const PilotIntervalItem &item, const QString &key) const
{
    return key == QLatin1String("INTERVAL_TIME")
        && ((maximalSessionTime != 0 && item.intervalTime > maximalSessionTime)
            || (minimalSessionTime != 0 && item.intervalTime < minimalSessionTime));
}
