#include "mainguiprintpreprocessor.h"

#include <QHash>

#include <algorithm>

namespace MainGui {

namespace {

int posOf(const QJsonObject &entry, const char *key)
{
    const QJsonValue v = entry.value(QLatin1String(key));
    return v.isDouble() && v.toDouble() == double(v.toInt()) ? v.toInt() : 0;
}

void sortAndMark(QJsonArray &array, const char *posKey, const char *diffKey, const char *gapKey)
{
    QVector<QJsonObject> entries;
    for (const QJsonValue &v : qAsConst(array))
        entries.append(v.toObject());
    std::sort(entries.begin(), entries.end(),
              [posKey](const QJsonObject &a, const QJsonObject &b) { return posOf(a, posKey) < posOf(b, posKey); });
    array = QJsonArray();
    for (QJsonObject e : qAsConst(entries)) {
        if (e.contains(QLatin1String(diffKey)))
            e.insert("diff", e.value(QLatin1String(diffKey)));
        else
            e.remove("diff");
        if (e.contains(QLatin1String(gapKey)))
            e.insert("gap", e.value(QLatin1String(gapKey)));
        else
            e.remove("gap");
        array.append(e);
    }
}

QJsonArray topArray(const QList<TopResultItem> &list)
{
    QJsonArray out;
    for (const TopResultItem &item : list)
        out.append(QJsonObject{{"name", item.name}, {"model", item.model}, {"lapTime", item.bestLapTime}});
    return out;
}

} // namespace

PrintPreprocessor::PrintPreprocessor(QObject *parent)
    : QThread(parent)
{
}

// The window goes only after its passes have ended.
PrintPreprocessor::~PrintPreprocessor()
{
    wait();
}

bool PrintPreprocessor::setResults(const QJsonArray &results)
{
    if (isRunning())
        return false;
    if (results.isEmpty())
        return true;
    runResultsQual = QJsonArray();
    runResultsRace = QJsonArray();
    for (const QJsonValue &v : results) {
        const QJsonObject entry = v.toObject();
        if (entry.value("deletedCompetitor").toBool(false))
            continue;
        runResultsQual.append(entry);
        runResultsRace.append(entry);
    }
    sortAndMark(runResultsQual, "qualPos", "qualDiff", "qualGap");
    sortAndMark(runResultsRace, "racePos", "raceDiff", "raceGap");
    return true;
}

bool PrintPreprocessor::setLaps(const QVector<const RunLogItem *> &list)
{
    if (isRunning())
        return false;
    laps.clear();
    laps.reserve(list.size());
    for (const RunLogItem *item : list)
        laps.append(*item);
    return true;
}

bool PrintPreprocessor::setComments(const QList<RunCommentItem> &list)
{
    if (isRunning())
        return false;
    comments = list;
    return true;
}

bool PrintPreprocessor::setRunInfo(const QJsonObject &info)
{
    if (isRunning())
        return false;
    runInfo = info;
    return true;
}

bool PrintPreprocessor::setTopList(const QList<TopResultItem> &list, const QString &period, int absoluteTop)
{
    if (isRunning())
        return false;
    absoluteTopResult = absoluteTop;
    if (period == QLatin1String("day"))
        topTodayList = list;
    else if (period == QLatin1String("week"))
        topWeekList = list;
    else if (period == QLatin1String("month"))
        topMonthList = list;
    return true;
}

bool PrintPreprocessor::startProcessing()
{
    if (isRunning())
        return false;
    start(QThread::InheritPriority);
    return true;
}

QJsonObject PrintPreprocessor::buildPayload()
{
    QJsonObject payload;
    for (const char *key : {"runName", "raceName", "runStartTs"}) {
        if (!runInfo.contains(QLatin1String(key)))
            runInfo.insert(QLatin1String(key), QJsonValue());
        payload.insert(QLatin1String(key), runInfo.value(QLatin1String(key)));
    }
    payload.insert("printParams", printParams);

    QHash<int, QVector<const RunLogItem *>> byCompetitor;
    for (const RunLogItem &lap : qAsConst(laps)) {
        if (lap.competitorId != -1)
            byCompetitor[lap.competitorId].append(&lap);
    }
    QJsonArray race = runResultsRace;
    QJsonArray qual = runResultsQual;
    int maxLapsCount = 0;
    for (int i = 0; i < race.size(); ++i) {
        QJsonObject entry = race.at(i).toObject();
        const int id = entry.value("competitorId").toInt(-1);
        const int sectorCount = qMin(entry.value("bestSectors").toObject().size(), RunLogItem::SectorCount);
        const auto it = byCompetitor.constFind(id);
        if (it == byCompetitor.constEnd())
            continue;
        QJsonArray lapsList;
        for (const RunLogItem *lap : it.value()) {
            if (lap->lapTime == 0 || lap->has(RunLogItem::Deleted))
                continue;
            QJsonArray sectors;
            for (int s = 0; s < sectorCount; ++s)
                sectors.append(lap->sectors[size_t(s)]);
            QJsonObject o{{"lapNum", lap->lapNum},
                          {"lapTime", lap->lapTime},
                          {"pilotId", lap->pilotId},
                          {"changingPilotId", lap->changingPilotId},
                          {"sectors", sectors},
                          {"lapType", lap->has(RunLogItem::Rejected) ? QJsonArray{"REJECTED"} : QJsonArray()},
                          {"lapCommand", lap->lapCommand},
                          {"lapFlags", lap->flags}};
            if (lap->avgLapTime > 0)
                o.insert("avgLapTime", lap->avgLapTime);
            lapsList.append(o);
        }
        maxLapsCount = qMax(maxLapsCount, lapsList.size());
        entry.insert("lapsList", lapsList);
        race.replace(i, entry);
        for (int q = 0; q < qual.size(); ++q) {
            QJsonObject other = qual.at(q).toObject();
            if (other.value("competitorId").toInt(-1) == id) {
                other.insert("lapsList", lapsList);
                qual.replace(q, other);
                break;
            }
        }
    }
    payload.insert("topTodayList", topArray(topTodayList));
    payload.insert("topWeekList", topArray(topWeekList));
    payload.insert("topMonthList", topArray(topMonthList));
    QJsonArray commentArray;
    for (const RunCommentItem &c : qAsConst(comments))
        commentArray.append(QJsonObject{{"commentTime", c.commentTime.toSecsSinceEpoch()}, {"commentText", c.commentText}});
    payload.insert("runComments", commentArray);
    payload.insert("absoluteTopResult", absoluteTopResult);
    payload.insert("maxLapsCount", maxLapsCount);
    payload.insert("runResultsRace", race);
    payload.insert("runResultsQual", qual);
    payload.insert("printCount", printCount);
    payload.insert("printBothSides", printBothSides);
    payload.insert("preview", preview);
    payload.insert("sortType", sortType);
    payload.insert("additionalData", additionalData);
    return payload;
}

void PrintPreprocessor::run()
{
    emit printRun(QStringLiteral("print_preprocessor"), QStringLiteral("print_results"), buildPayload());
}

} // namespace MainGui
