/*
 * Turns pit lane entries into table rows. updatePitlane builds a fresh list, looks up the names in
 * the race record, puts the newest arrival on top and hands the list to replaceRows, which clear
 * also uses with an empty list. data serves the cells by column key, and the minimal pit time
 * affects nothing but the background of the time cell.
 */
#include "pitlanemodel.h"

#include <QBrush>
#include <QHash>

#include <algorithm>

PitlaneModel::PitlaneModel()
    : ClearbackgroundTableModel(nullptr)
{
    columns = {
        {QStringLiteral("#"), 2, 50, QStringLiteral("POS"), -1},
        {tr("Номер"), 2, 80, QStringLiteral("NUM"), -1},
        {tr("Команда"), 1, 180, QStringLiteral("TEAMNAME"), -1},
        {tr("Пилот"), 1, 180, QStringLiteral("PILOTNAME"), -1},
        {tr("Время"), 2, 100, QStringLiteral("TIME"), -1},
    };
}

PitlaneModel::~PitlaneModel() = default;

int PitlaneModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

QString PitlaneModel::formatPitTime(int ms)
{
    // Zero gives an empty cell, while 500 ms already shows "00:00". Hours appear from 3600000 ms
    // on: 75500 gives "01:15" and 3675000 gives "1:01:15".
    if (ms == 0)
        return QString();
    if (ms < 3600000)
        return QString::asprintf("%02d:%02d", (ms % 3600000) / 60000, (ms % 60000) / 1000);
    return QString::asprintf("%d:%02d:%02d", ms / 3600000, (ms % 3600000) / 60000, (ms % 60000) / 1000);
}

void PitlaneModel::updatePitlane(const QJsonArray &pitlane, const QJsonObject &raceRecord)
{
    const QJsonArray racers = raceRecord.value("racers").toArray();
    const QJsonArray teams = raceRecord.value("teams").toArray();
    QList<PitlaneItem> fresh;
    for (const QJsonValue &v : pitlane) {
        const QJsonObject o = v.toObject();
        PitlaneItem item;
        item.competitorId = o.value("competitorId").toInt(-1);
        item.pilotId = o.value("pilotId").toInt(-1);
        // Going through QVariant accepts a number sent either as a JSON string or as a JSON
        // number. The timestamp takes the same way because toInt would fall back to its default
        // for a value beyond 32 bits.
        item.num = o.value("num").toVariant().toString();
        item.pitInTs = o.value("pitInTs").toVariant().toLongLong();
        item.pitTime = o.value("pitTime").toInt(0);
        item.transponderId = o.value("transponderId").toInt(-1);
        for (const QJsonValue &r : racers) {
            const int id = r.toObject().value("competitorId").toInt(-1);
            // An entry matches on the competitor's id or on the pilot's id, and the first match in
            // list order supplies the name.
            if (id == item.competitorId || id == item.pilotId) {
                item.pilotName = r.toObject().value("name").toString();
                break;
            }
        }
        for (const QJsonValue &t : teams) {
            if (t.toObject().value("teamId").toInt(-1) == item.competitorId) {
                item.teamName = t.toObject().value("name").toString();
                break;
            }
        }
        fresh.append(item);
    }
    // Being stable, the sort keeps the order of the input for equal arrival times, so such rows
    // don't swap places between updates.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const PitlaneItem &a, const PitlaneItem &b) { return a.pitInTs > b.pitInTs; });
    replaceRows(fresh);
}

// Rows follow their keys across a reorder (persistent indexes).
void PitlaneModel::replaceRows(const QList<PitlaneItem> &fresh)
{
    replaceKeyedRows(rows, fresh, [](const PitlaneItem &r) { return r.competitorId; });
}

void PitlaneModel::clear()
{
    replaceRows({});
}

void PitlaneModel::setMinimalPitTime(int ms)
{
    // No row moves; the layout signals make the views redraw, since a new limit can change the
    // mark of every row.
    emit layoutAboutToBeChanged();
    minimalPit = ms;
    emit layoutChanged();
}

QVariant PitlaneModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columns.size())
        return ClearbackgroundTableModel::data(index, role);
    const PitlaneItem &item = rows.at(index.row());
    const QString key = columnKey(index.column());
    if (role == Qt::DisplayRole) {
        if (key == QLatin1String("POS"))
            return index.row() + 1;
        if (key == QLatin1String("NUM"))
            return item.num;
        if (key == QLatin1String("TEAMNAME"))
            return item.teamName;
        if (key == QLatin1String("PILOTNAME"))
            return item.pilotName;
        if (key == QLatin1String("TIME"))
            return formatPitTime(item.pitTime);
    }
    // A limit of 0 turns the mark off. With 60000, a stop of 59999 ms is marked and one of exactly
    // 60000 ms is not.
    if (role == Qt::BackgroundRole && key == QLatin1String("TIME") && minimalPit != 0 && item.pitTime < minimalPit)
        return QBrush(highlight, Qt::SolidPattern);
    if (role == Qt::TextAlignmentRole)
        return columns.at(index.column()).alignment | Qt::AlignVCenter;
    return ClearbackgroundTableModel::data(index, role);
}
