// The day, week and month best laps and the all-time record, merged from every live results
// update.
#include "lapvanetimingplugin.h"

#include "lapvaneclock.h"
#include "topresultslist.h"
#include "vexorun.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

namespace {

qint64 lapTimeOf(const QJsonObject &entry)
{
    return TopResultsList::lapTimeOf(entry);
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

bool LapvaneTimingPlugin::isActiveUpdate(const QJsonObject &update) const
{
    const int runId = update.value(QStringLiteral("runId")).toInt(-1);
    const QString guid = update.value(QStringLiteral("runGuid")).toString();
    return track.currentRun && (guid.isEmpty() ? track.currentRun->runId == runId : track.currentRun->runGuid == guid);
}

QJsonArray LapvaneTimingPlugin::mergeTopResults(const QJsonArray &list, const QJsonObject &update, qint64 periodStart)
{
    return TopResultsList::mergeFull(list, update, periodStart, isActiveUpdate(update));
}

void LapvaneTimingPlugin::resetTopLists()
{
    for (int k = 0; k < 3; ++k)
        topLists[k].reset(topResults.value(QLatin1String(topListKeys[k])).toArray());
    topRun = TopRunEntries();
}

LapvaneTimingPlugin::TopPeriodStarts LapvaneTimingPlugin::currentTopPeriodStarts()
{
    // A local date and time per refresh reads the time-zone data; the starts move only when
    // the date changes or the time passes the day's beginning.
    const qint64 now = LapvaneClock::currentMSecsSinceEpoch();
    const QTime begin = settingsValues.dayBeginTime;
    TopStartsCache &c = topStartsCache;
    if (c.valid && now >= c.from && now < c.until && begin == c.dayBegin)
        return c.starts;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(now);
    const qint64 todayAtBegin =
        QDateTime(local.date(), begin.isValid() ? begin : QTime(0, 0), local.timeSpec()).toMSecsSinceEpoch();
    qint64 until = QDateTime(local.date().addDays(1), QTime(0, 0), local.timeSpec()).toMSecsSinceEpoch();
    if (now < todayAtBegin)
        until = qMin(until, todayAtBegin);
    else if (now == todayAtBegin)
        until = now + 1;
    c = {true, now, until, begin, topPeriodStarts(local, begin)};
    return c.starts;
}

bool LapvaneTimingPlugin::mergeIntoTopResults(const QJsonObject &update)
{
    if (update.value(QStringLiteral("fromArchive")).toBool())
        return false;
    return mergeIntoTopResults(update, currentTopPeriodStarts(), isActiveUpdate(update));
}

bool LapvaneTimingPlugin::mergeIntoTopResults(const QJsonObject &update, const TopPeriodStarts &starts, bool active)
{
    // Every live update carries all rows of its run; the lists are merged again only where
    // what it puts into them changed (checked against the whole merge in the tests).
    topRun = TopRunEntries(update, active, &topRun);
    const qint64 periods[3] = {starts.day, starts.week, starts.month};
    for (int k = 0; k < 3; ++k) {
        const QLatin1String key(topListKeys[k]);
        if (topLists[k].merge(topRun, periods[k]) || !topResults.contains(key))
            topResults.insert(key, topLists[k].list());
    }
    const QJsonArray &today = topLists[0].list();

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
    // A run calls this before it puts the update on the bus. For a passing the merge and its
    // "top_results_info" wait until the update is out, so the desk gets the results first;
    // taken as they stand now (the periods, whether the run is the current one), the lists
    // come out as if merged here.
    if (!holdTopUpdates) {
        updateTopResults(p);
        return;
    }
    if (!p.value(QStringLiteral("fromArchive")).toBool())
        pendingTopUpdates.append({p, currentTopPeriodStarts(), isActiveUpdate(p)});
}

void LapvaneTimingPlugin::flushTopUpdates()
{
    while (!pendingTopUpdates.isEmpty()) {
        const PendingTopUpdate u = pendingTopUpdates.takeFirst();
        if (mergeIntoTopResults(u.update, u.starts, u.active))
            send(QStringLiteral("top_results_info"), topResults);
    }
}

void LapvaneTimingPlugin::onTopResultsLoaded(const QJsonObject &p)
{
    topResults = p;
    topReloadAsked = false;
    resetTopLists();
    if (track.currentRun)
        mergeIntoTopResults(track.currentRun->calculateResults(false));
    send(QStringLiteral("top_results_info"), topResults);
    if (!storage.recordsPending())
        releaseHeldPrints();
}

void LapvaneTimingPlugin::onTopResultsParams(const QJsonObject &p)
{
    topResultMinimalTime = p.value(QStringLiteral("topResultMinimalTime")).toInt(0);
}
