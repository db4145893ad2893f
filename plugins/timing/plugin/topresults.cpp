// The day, week and month best laps and the all-time record, merged from every live results
// update, and the small relays of storage feedback.
#include "lapvanetimingplugin.h"

#include "lapvaneclock.h"
#include "vexorun.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

namespace {

const int TopListSize = 100;

qint64 lapTimeOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("bestLapTime")).toVariant().toLongLong();
}

// One run's entries, by its GUID: a run keeps it when its id changes on storing. Entries without
// one come from stored runs, whose ids a live run's provisional id may repeat.
bool sameRun(const QJsonObject &entry, const QString &guid, int runId)
{
    if (!guid.isEmpty())
        return entry.value(QStringLiteral("runGuid")).toString() == guid;
    return entry.value(QStringLiteral("runId")).toInt(-1) == runId;
}

} // namespace

LapvaneTimingPlugin::TopPeriodStarts LapvaneTimingPlugin::topPeriodStarts(const QDateTime &now, const QTime &dayBegin)
{
    const QTime begin = dayBegin.isValid() ? dayBegin : QTime(0, 0);
    const QDate today = now.date();
    const QDateTime todayAtBegin(today, begin, now.timeSpec());

    QDateTime day = todayAtBegin;
    if (now < todayAtBegin)
        day = QDateTime(today.addDays(-1), begin, now.timeSpec());

    QDateTime week(today.addDays(1 - today.dayOfWeek()), begin, now.timeSpec());
    if (today.dayOfWeek() == 1 && now <= todayAtBegin)
        week = QDateTime(today.addDays(-7), begin, now.timeSpec());

    QDate first(today.year(), today.month(), 1);
    if (today.day() == 1 && now <= todayAtBegin)
        first = first.addMonths(-1);
    const QDateTime month(first, begin, now.timeSpec());

    return {day.toMSecsSinceEpoch(), week.toMSecsSinceEpoch(), month.toMSecsSinceEpoch()};
}

QJsonArray LapvaneTimingPlugin::mergeTopResults(const QJsonArray &list, const QJsonObject &update, qint64 periodStart)
{
    const int runId = update.value(QStringLiteral("runId")).toInt(-1);
    const QString guid = update.value(QStringLiteral("runGuid")).toString();
    const bool active = currentRun
        && (guid.isEmpty() ? currentRun->runId == runId : currentRun->runGuid == guid);

    QVector<QJsonObject> entries;
    entries.reserve(list.size() + update.value(QStringLiteral("results")).toArray().size());
    for (const QJsonValue &v : list) {
        QJsonObject entry = v.toObject();
        if (sameRun(entry, guid, runId))
            continue;
        entry.insert(QStringLiteral("active"), false);
        entries.append(entry);
    }
    for (const QJsonValue &v : update.value(QStringLiteral("results")).toArray()) {
        const QJsonObject row = v.toObject();
        if (lapTimeOf(row) == 0)
            continue;
        QJsonObject entry;
        auto copy = [&](const char *from, const char *to) {
            const QJsonValue value = row.value(QLatin1String(from));
            if (!value.isUndefined())
                entry.insert(QLatin1String(to), value);
        };
        copy("bestLapTime", "bestLapTime");
        copy("competitorId", "competitorId");
        copy("carModel", "model");
        copy("name", "name");
        copy("num", "num");
        if (update.contains(QStringLiteral("runId")))
            entry.insert(QStringLiteral("runId"), update.value(QStringLiteral("runId")));
        if (!guid.isEmpty())
            entry.insert(QStringLiteral("runGuid"), guid);
        if (update.contains(QStringLiteral("runStartTs")))
            entry.insert(QStringLiteral("timestamp"), update.value(QStringLiteral("runStartTs")));
        entry.insert(QStringLiteral("active"), active);
        entries.append(entry);
    }

    QVector<QJsonObject> kept;
    kept.reserve(entries.size());
    for (const QJsonObject &entry : qAsConst(entries)) {
        if (entry.value(QStringLiteral("timestamp")).toVariant().toLongLong() >= periodStart)
            kept.append(entry);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return lapTimeOf(a) < lapTimeOf(b); });

    QJsonArray out;
    for (int i = 0; i < kept.size() && i < TopListSize; ++i)
        out.append(kept.at(i));
    return out;
}

bool LapvaneTimingPlugin::mergeIntoTopResults(const QJsonObject &update)
{
    if (update.value(QStringLiteral("fromArchive")).toBool())
        return false;
    const TopPeriodStarts starts = topPeriodStarts(LapvaneClock::currentDateTime(), settingsValues.dayBeginTime);
    const QJsonArray today = mergeTopResults(topResults.value(QStringLiteral("topToday")).toArray(), update, starts.day);
    topResults.insert(QStringLiteral("topToday"), today);
    topResults.insert(QStringLiteral("topWeek"),
                      mergeTopResults(topResults.value(QStringLiteral("topWeek")).toArray(), update, starts.week));
    topResults.insert(QStringLiteral("topMonth"),
                      mergeTopResults(topResults.value(QStringLiteral("topMonth")).toArray(), update, starts.month));

    if (!today.isEmpty()) {
        const QJsonObject best = today.first().toObject();
        const qint64 lap = lapTimeOf(best);
        const qint64 record = lapTimeOf(topResults.value(QStringLiteral("topResult")).toObject());
        // A record of 0 is no record: a fresh track gets its first one from live results.
        if (lap != 0 && lap >= qint64(topResultMinimalTime) * 1000 && (record == 0 || lap < record))
            topResults.insert(QStringLiteral("topResult"), best);
    }
    return true;
}

void LapvaneTimingPlugin::updateTopResults(const QJsonObject &update)
{
    if (mergeIntoTopResults(update))
        send(QStringLiteral("top_results_info"), topResults);
}

void LapvaneTimingPlugin::onRefreshRunResults(const QJsonObject &p)
{
    updateTopResults(p);
}

void LapvaneTimingPlugin::onTopResultsLoaded(const QJsonObject &p)
{
    topResults = p;
    if (currentRun)
        mergeIntoTopResults(currentRun->calculateResults(false));
    send(QStringLiteral("top_results_info"), topResults);
}

void LapvaneTimingPlugin::onTopResultsParams(const QJsonObject &p)
{
    topResultMinimalTime = p.value(QStringLiteral("topResultMinimalTime")).toInt(0);
}

void LapvaneTimingPlugin::onTrackIdUpdated(const QJsonObject &p)
{
    trackId = p.value(QStringLiteral("trackId")).toString();
}

void LapvaneTimingPlugin::rekeyCurrentRun(int newRunId)
{
    if (!currentRun)
        return;
    // Out of the map first: the run's own rename request then finds nothing to move.
    takeRun(currentRun);
    int id = newRunId;
    if (runs.contains(id)) {
        id = freeRunId(id);
        qWarning() << "timing: run id" << newRunId << "is held by another run; the current run takes" << id;
    }
    currentRun->updateRunId(id);
    runs.insert(id, currentRun);
}
