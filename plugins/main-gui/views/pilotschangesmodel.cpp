/*
 * Turns a run's interval reports into one row per change of pilot, latest first. Reports are
 * merged into a copy of the rows, which then replaces them in one step, while live pit times are
 * written straight into the existing rows. That second path relies on the order left by the first
 * to find a team's latest change. The minimal pit time only decides which cells are marked.
 */
#include "pilotschangesmodel.h"

#include "timeformat.h"

#include <QJsonObject>

#include <algorithm>

PilotsChangesModel::PilotsChangesModel()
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

void PilotsChangesModel::updateChanges(const QJsonArray &intervalsData)
{
    QList<PilotChangeItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int competitorId = entry.value("competitorId").toInt(-1);
        const QList<int> pending = rowsOf(fresh, competitorId);
        QList<PilotChangeItem> incoming;
        for (const QJsonValue &iv : entry.value("intervals").toArray()) {
            const QJsonObject interval = iv.toObject();
            // An interval without a previous pilot is not a change and gives no row.
            if (interval.value("prevPilotId").toInt(-1) == -1)
                continue;
            PilotChangeItem item;
            item.changeTime = QDateTime::fromMSecsSinceEpoch(interval.value("startTime").toVariant().toLongLong());
            // Changes count from the second interval: numOrder 2 becomes change 1.
            item.changeNum = interval.value("numOrder").toInt(0) - 1;
            item.num = entry.value("num").toVariant().toString();
            item.teamName = entry.value("teamName").toString();
            item.pilotsNames = interval.value("prevPilotName").toString() + QStringLiteral(" >> ")
                + interval.value("pilotName").toString();
            item.pitTime = interval.value("pitTime").toInt(0);
            item.competitorId = interval.value("competitorId").toInt(-1);
            incoming.append(item);
        }
        // Team and number identify a change, so a later report of it matches the existing row even
        // when its time or names differ.
        mergeCompetitor(fresh, pending, incoming, [](const PilotChangeItem &row, const PilotChangeItem &item) {
            return row.competitorId == item.competitorId && row.changeNum == item.changeNum;
        });
    }
    // updatePitTimes needs the latest change first; changes with equal times keep their order.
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
                // The first match is the team's latest change; going on would overwrite the pit
                // times of its earlier ones.
                break;
            }
        }
    }
    // An empty table never gets past this test, so the last row index below cannot be -1.
    if (changed) {
        const int column = columnOf(QStringLiteral("PIT_TIME"));
        emit dataChanged(index(0, column), index(rows.size() - 1, column));
    }
}

void PilotsChangesModel::setMinimalPitTime(int ms)
{
    // No row moves; the signals make views ask again which cells are marked.
    emit layoutAboutToBeChanged();
    minimalPit = ms;
    emit layoutChanged();
}

QVariant PilotsChangesModel::display(const PilotChangeItem &item, const QString &key) const
{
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
    return QVariant();
}

bool PilotsChangesModel::marked(const PilotChangeItem &item, const QString &key) const
{
    // Strictly less: with a minimum of 60000, a stop of 59999 is marked and one of 60000 is not.
    return key == QLatin1String("PIT_TIME") && item.pitTime < minimalPit;
}
