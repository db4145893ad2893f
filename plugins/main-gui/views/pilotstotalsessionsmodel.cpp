/*
 * Tabulates each pilot's total time, session count and gap to the teammate with the largest total,
 * and draws an icon on rows with a pending change. Full reports are merged into a copy of the
 * rows, which gets its gaps and order before it replaces them; session times adjust the totals in
 * place. Race limits only decide which cells are marked. The delegate looks up the pending flag by
 * row number, so the view's rows must be numbered as the model's are.
 */
#include "pilotstotalsessionsmodel.h"

#include "timeformat.h"

#include <QPainter>

#include <algorithm>

PilotsTotalSessionsModel::PilotsTotalSessionsModel()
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

// Takes two passes, since a team's largest total is known only once all rows are read. Totals of
// 3000000 and 2520000 in one team give gaps of 0 and 480000. The list must hold whole teams, or a
// gap is measured from too small a total.
void PilotsTotalSessionsModel::applyTeamDiffs(QList<PilotTotalItem> &list)
{
    QHash<int, int> best;
    for (const PilotTotalItem &row : qAsConst(list))
        best[row.teamId] = qMax(best.value(row.teamId, 0), row.totalTime);
    for (PilotTotalItem &row : list)
        row.teamDiff = qMax(0, best.value(row.teamId) - row.totalTime);
}

void PilotsTotalSessionsModel::updateTotals(const QJsonArray &intervalsData, const QHash<int, QJsonObject> &racersById,
                                            const QHash<int, QJsonArray> &teamPilotsById)
{
    QList<PilotTotalItem> fresh = rows;
    for (const QJsonValue &v : intervalsData) {
        const QJsonObject entry = v.toObject();
        const int teamId = entry.value("competitorId").toInt(-1);
        QJsonArray totals = entry.value("pilotsTotal").toArray();
        // Team pilots the report does not list are added without times, so they show with a zero
        // total and no sessions.
        for (const QJsonValue &p : teamPilotsById.value(teamId)) {
            const int pilotId = p.toObject().value("pilotId").toInt(0);
            bool listed = false;
            for (const QJsonValue &t : qAsConst(totals))
                listed = listed || t.toObject().value("pilotId").toInt(0) == pilotId;
            if (!listed)
                totals.append(QJsonObject{{"pilotId", pilotId}, {"teamId", teamId}, {"teamName", entry.value("teamName")},
                                          {"pilotName", p.toObject().value("pilotName")}});
        }
        const QList<int> pending = rowsOf(fresh, teamId);
        QList<PilotTotalItem> incoming;
        for (const QJsonValue &t : qAsConst(totals)) {
            const QJsonObject o = t.toObject();
            const int pilotId = o.value("pilotId").toInt(0);
            // Name and team come from the racer record, so a pilot without one gets no row from
            // this report.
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
            incoming.append(item);
        }
        mergeCompetitor(fresh, pending, incoming,
                        [](const PilotTotalItem &row, const PilotTotalItem &item) { return row.pilotId == item.pilotId; });
    }
    // Waits until all entries are merged, as one new total can change the gaps of all teammates.
    applyTeamDiffs(fresh);
    // Keeps teams together, with the largest total first within each; equal totals keep their
    // order.
    std::stable_sort(fresh.begin(), fresh.end(), [](const PilotTotalItem &a, const PilotTotalItem &b) {
        if (a.teamId != b.teamId)
            return competitorBefore(a.teamId, b.teamId);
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
            // Compared as JSON values, so an entry without a pilotId matches no row, not even one
            // with id 0.
            if (o.value("pilotId") != QJsonValue(row.pilotId))
                continue;
            const int session = o.value("sessionTime").toInt(0);
            // The total already includes the current session, so the old length is swapped for the
            // new: 600000 with a session of 120000 becomes 630000 when 150000 arrives. Repeating
            // the same report changes nothing.
            row.totalTime = row.totalTime - row.currentSession + session;
            row.currentSession = session;
        }
    }
    // The gaps follow the new totals, but rows are not sorted again until the next updateTotals.
    applyTeamDiffs(rows);
    announceAllChanged();
}

void PilotsTotalSessionsModel::setRaceLimits(const QJsonObject &raceParams)
{
    emit layoutAboutToBeChanged();
    // Time limits arrive in minutes and are kept in milliseconds to compare with the rows: 45
    // becomes 2700000. A missing limit becomes 0, which marked takes as no limit.
    minimalTotalTime = raceParams.value("minimalTotalTime").toInt(0) * 60000;
    maximalTotalTime = raceParams.value("maximalTotalTime").toInt(0) * 60000;
    maximalTeamDiff = raceParams.value("maximalTeamDiff").toInt(0) * 60000;
    minimalSessionsCount = raceParams.value("minimalSessionsCount").toInt(0);
    maximalSessionsCount = raceParams.value("maximalSessionsCount").toInt(0);
    emit layoutChanged();
}

QVariant PilotsTotalSessionsModel::display(const PilotTotalItem &item, const QString &key) const
{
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
    // The gap is stored as a positive number and gets its minus sign here; the pilot with the
    // team's largest total shows a blank.
    if (key == QLatin1String("TEAM_DIFF"))
        return item.teamDiff == 0 ? QString() : QLatin1Char('-') + formatLapTime(item.teamDiff);
    return QVariant();
}

bool PilotsTotalSessionsModel::marked(const PilotTotalItem &item, const QString &key) const
{
    // Reaching a limit is still allowed: with at most 3 sessions, 3 is unmarked and 4 is marked.
    return (key == QLatin1String("TEAM_DIFF") && maximalTeamDiff != 0 && item.teamDiff > maximalTeamDiff)
        || (key == QLatin1String("TOTAL_TIME")
            && ((maximalTotalTime > 0 && item.totalTime > maximalTotalTime)
                || (minimalTotalTime > 0 && item.totalTime < minimalTotalTime)))
        || (key == QLatin1String("SESSIONS_COUNT")
            && ((maximalSessionsCount > 0 && item.sessionsCount > maximalSessionsCount)
                || (minimalSessionsCount > 0 && item.sessionsCount < minimalSessionsCount)));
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
    // Saving the state keeps the render hint from carrying over to cells painted later with the
    // same painter.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Leaves two pixels free above and below: a row 24 high gets an icon of 20 by 20.
    const int side = option.rect.height() - 4;
    painter->drawPixmap(QRect(option.rect.left() + 2, option.rect.top() + 2, side, side), icon);
    painter->restore();
}
