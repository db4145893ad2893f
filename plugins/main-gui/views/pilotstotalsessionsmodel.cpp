#include "pilotstotalsessionsmodel.h"

#include "timeformat.h"

#include <QBrush>
#include <QPainter>

#include <algorithm>

PilotsTotalSessionsModel::PilotsTotalSessionsModel()
    : ClearbackgroundTableModel(nullptr)
{
    const int centred = Qt::AlignHCenter | Qt::AlignVCenter;
    columns = {
        {tr("Номер"), 2, 60, QStringLiteral("NUM"), centred},
        {tr("Пилот"), 1, 120, QStringLiteral("PILOT_NAME"), centred},
        {tr("Команда"), 1, 120, QStringLiteral("TEAM_NAME"), centred},
        {tr("Кол-во\nсессий"), 2, 60, QStringLiteral("SESSIONS_COUNT"), centred},
        {tr("Общее\nвремя"), 2, 100, QStringLiteral("TOTAL_TIME"), centred},
        {tr("Разница\nв команде"), 2, 100, QStringLiteral("TEAM_DIFF"), centred},
    };
}

PilotsTotalSessionsModel::~PilotsTotalSessionsModel() = default;

int PilotsTotalSessionsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

void PilotsTotalSessionsModel::applyTeamDiffs(QList<PilotTotalItem> &list)
{
    QHash<int, int> best;
    for (const PilotTotalItem &row : qAsConst(list))
        best[row.teamId] = qMax(best.value(row.teamId, 0), row.totalTime);
    for (PilotTotalItem &row : list)
        row.teamDiff = qMax(0, best.value(row.teamId) - row.totalTime);
}

// Rows follow their keys across a reorder (persistent indexes).
void PilotsTotalSessionsModel::replaceRows(const QList<PilotTotalItem> &fresh)
{
    replaceKeyedRows(rows, fresh, [](const PilotTotalItem &r) { return qMakePair(r.teamId, r.pilotId); });
}

void PilotsTotalSessionsModel::updateTotals(const QJsonArray &intervalsData, const QHash<int, QJsonObject> &racersById,
                                            const QHash<int, QJsonArray> &teamPilotsById)
{
    QList<PilotTotalItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int teamId = entry.value("competitorId").toInt(-1);
        QJsonArray totals = entry.value("pilotsTotal").toArray();
        for (const QJsonValue &p : teamPilotsById.value(teamId)) {
            const int pilotId = p.toObject().value("pilotId").toInt(0);
            bool listed = false;
            for (const QJsonValue &t : qAsConst(totals))
                listed = listed || t.toObject().value("pilotId").toInt(0) == pilotId;
            if (!listed)
                totals.append(QJsonObject{{"pilotId", pilotId}, {"teamId", teamId}, {"teamName", entry.value("teamName")},
                                          {"pilotName", p.toObject().value("pilotName")}});
        }
        QList<int> pending;
        for (int i = 0; i < fresh.size(); ++i) {
            if (fresh.at(i).teamId == teamId)
                pending.append(i);
        }
        for (const QJsonValue &t : qAsConst(totals)) {
            const QJsonObject o = t.toObject();
            const int pilotId = o.value("pilotId").toInt(0);
            const auto racer = racersById.constFind(pilotId);
            if (racer == racersById.constEnd())
                continue;
            PilotTotalItem item;
            item.pilotId = pilotId;
            item.teamId = racer.value().value("teamId").toInt(-1);
            item.num = entry.value("num").toVariant().toString();
            item.pilotName = racer.value().value("name").toString();
            item.teamName = racer.value().value("teamName").toString();
            item.totalTime = o.value("totalTime").toInt(0);
            item.currentSession = o.value("currentSession").toInt(0);
            item.sessionsCount = o.value("sessionsCount").toInt(0);
            item.pendingChange = o.value("pendingChange").toBool(false);
            bool merged = false;
            for (int p = 0; p < pending.size(); ++p) {
                if (fresh.at(pending.at(p)).pilotId == item.pilotId) {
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
    applyTeamDiffs(fresh);
    std::stable_sort(fresh.begin(), fresh.end(), [](const PilotTotalItem &a, const PilotTotalItem &b) {
        if (a.teamId != b.teamId) {
            if (a.teamId > 0 && b.teamId < 0)
                return true;
            if (a.teamId < 0 && b.teamId > 0)
                return false;
            return a.teamId < b.teamId;
        }
        return a.totalTime > b.totalTime;
    });
    replaceRows(fresh);
}

void PilotsTotalSessionsModel::updateSessionTimes(const QJsonArray &sessionData)
{
    if (rows.isEmpty())
        return;
    for (PilotTotalItem &row : rows) {
        for (const QJsonValue &v : sessionData) {
            const QJsonObject o = v.toObject();
            if (o.value("pilotId") != QJsonValue(row.pilotId))
                continue;
            const int session = o.value("sessionTime").toInt(0);
            row.totalTime = row.totalTime - row.currentSession + session;
            row.currentSession = session;
        }
    }
    applyTeamDiffs(rows);
    // Values change in place, rows keep their order.
    emit dataChanged(index(0, 0), index(rows.size() - 1, columns.size() - 1));
}

void PilotsTotalSessionsModel::removeCompetitor(int teamId)
{
    QList<PilotTotalItem> fresh;
    for (const PilotTotalItem &row : qAsConst(rows)) {
        if (row.teamId != teamId)
            fresh.append(row);
    }
    replaceRows(fresh);
}

void PilotsTotalSessionsModel::clear()
{
    replaceRows({});
}

void PilotsTotalSessionsModel::setRaceLimits(const QJsonObject &raceParams)
{
    emit layoutAboutToBeChanged();
    minimalTotalTime = raceParams.value("minimalTotalTime").toInt(0) * 60000;
    maximalTotalTime = raceParams.value("maximalTotalTime").toInt(0) * 60000;
    maximalTeamDiff = raceParams.value("maximalTeamDiff").toInt(0) * 60000;
    minimalSessionsCount = raceParams.value("minimalSessionsCount").toInt(0);
    maximalSessionsCount = raceParams.value("maximalSessionsCount").toInt(0);
    emit layoutChanged();
}

QVariant PilotsTotalSessionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const PilotTotalItem &item = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("NUM"))
            return item.num;
        if (key == QLatin1String("PILOT_NAME"))
            return item.pilotName;
        if (key == QLatin1String("TEAM_NAME"))
            return item.teamName;
        if (key == QLatin1String("SESSIONS_COUNT"))
            return item.sessionsCount;
        if (key == QLatin1String("TOTAL_TIME"))
            return formatLapTime(item.totalTime);
        if (key == QLatin1String("TEAM_DIFF"))
            return item.teamDiff == 0 ? QString() : QLatin1Char('-') + formatLapTime(item.teamDiff);
    }
    if (role == Qt::BackgroundRole) {
        const bool marked = (key == QLatin1String("TEAM_DIFF") && maximalTeamDiff != 0 && item.teamDiff > maximalTeamDiff)
            || (key == QLatin1String("TOTAL_TIME")
                && ((maximalTotalTime > 0 && item.totalTime > maximalTotalTime)
                    || (minimalTotalTime > 0 && item.totalTime < minimalTotalTime)))
            || (key == QLatin1String("SESSIONS_COUNT")
                && ((maximalSessionsCount > 0 && item.sessionsCount > maximalSessionsCount)
                    || (minimalSessionsCount > 0 && item.sessionsCount < minimalSessionsCount)));
        if (marked)
            return QBrush(highlight, Qt::SolidPattern);
    }
    if (role == Qt::TextAlignmentRole)
        return columns.at(index.column()).alignment | Qt::AlignVCenter;
    return ClearbackgroundTableModel::data(index, role);
}

PilotsTotalSessionsDelegate::PilotsTotalSessionsDelegate(QObject *parent)
    : GridDelegate(parent, true)
    , icon(QStringLiteral(":/icons/iconReplace"))
{
}

PilotsTotalSessionsDelegate::~PilotsTotalSessionsDelegate() = default;

void PilotsTotalSessionsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridDelegate::paint(painter, option, index);
    if (index.column() != 0 || !model || !index.isValid() || index.row() >= model->rows.size()
        || !model->rows.at(index.row()).pendingChange)
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = option.rect.height() - 4;
    painter->drawPixmap(QRect(option.rect.left() + 2, option.rect.top() + 2, side, side), icon);
    painter->restore();
}
