// Runs archive and track records of the database plug-in.
#include "lapvanedatabaseplugin.h"

#include "dbread.h"
#include "lapvaneclock.h"

#include <QDebug>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtMath>

namespace {

// The fields run from year to millisecond with leading zeros, so comparing two such texts gives
// the same result as comparing the times, which is what the >= and <= in the SQL rely on.
const char *const sqlDateTime = "yyyy-MM-ddThh:mm:ss.zzz";
// Cut at the minute, this text is a prefix of the full one and sorts just before it:
// "2024-03-05T06:00" < "2024-03-05T06:00:00.000". A bound written this way with >= takes in its
// whole minute, and with < leaves that minute out.
const char *const sqlMinute = "yyyy-MM-ddThh:mm";
// Limits just the archive query without a time filter; the two filtered queries return every row
// in their range.
const int archiveCap = 1500;

// Stored run times are UTC text without a zone mark.
QDateTime readUtc(const QVariant &value)
{
    // Text without a zone is parsed as local time. setTimeSpec relabels it and keeps the clock
    // digits, so 06:00 stays 06:00 and becomes UTC; toUTC() here would shift the hours instead.
    QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    dt.setTimeSpec(Qt::UTC);
    return dt;
}

// Reads the row the query stands on, so next() must have returned true. Columns are looked up by
// name, and the query has to select all of them.
QJsonObject topEntry(const QSqlQuery &q)
{
    return {{QStringLiteral("num"), q.value(QStringLiteral("num")).toString()},
            {QStringLiteral("name"), q.value(QStringLiteral("name")).toString()},
            {QStringLiteral("bestLapTime"), q.value(QStringLiteral("best_lap_time")).toLongLong()},
            {QStringLiteral("id"), q.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("model"), q.value(QStringLiteral("car_model")).toString()},
            {QStringLiteral("runId"), q.value(QStringLiteral("run_db_id")).toLongLong()},
            {QStringLiteral("competitorId"), q.value(QStringLiteral("competitor_id")).toInt()},
            {QStringLiteral("timestamp"), readUtc(q.value(QStringLiteral("run_datetime"))).toMSecsSinceEpoch()}};
}

} // namespace

QJsonObject LapvaneDatabasePlugin::topResultsParams() const
{
    // The minimal time goes out in the unit it is stored in, while reloadTopToday multiplies it by
    // 1000 before comparing. The start is written as it stands, without conversion to UTC.
    return {{QStringLiteral("topResultMinimalTime"), trackRecordsMinimalTime},
            {QStringLiteral("topResultStartDate"), trackRecordsStart.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}};
}

void LapvaneDatabasePlugin::onReloadRunsArchive(const QString &, const QJsonObject &payload, QObject *requester)
{
    loadRunsArchive(requester, payload);
}

// Replaces the cached topResults before sending, so a later onGetTopResults sends the new lists.
void LapvaneDatabasePlugin::onReloadTopResults(const QString &, const QJsonObject &, QObject *)
{
    topResults = reloadTopToday();
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("top_results_loaded"), topResults);
}

// Sends the cached object without a query; it is as fresh as the last reload.
void LapvaneDatabasePlugin::onGetTopResults(const QString &, const QJsonObject &, QObject *)
{
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("top_results_loaded"), topResults);
}

// Damage is told first, then the parameters of the records, then the records themselves. The
// reload also fills the topResults cache that onGetTopResults serves.
void LapvaneDatabasePlugin::onLoadComplete(const QString &, const QJsonObject &, QObject *)
{
    if (!m_damageReport.isEmpty())
        Q_EMIT pluginSignal(moduleId(), QStringLiteral("database_damaged"), m_damageReport);
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("top_results_params"), topResultsParams());
    topResults = reloadTopToday();
    Q_EMIT pluginSignal(moduleId(), QStringLiteral("top_results_loaded"), topResults);
    loadPersonalList();
}

// The payload picks one of three queries: a date range if both dtStart and dtEnd are there, else
// the last limitHours, else the newest rows up to archiveCap. With just one of the two dates the
// range is ignored and the next choice applies.
void LapvaneDatabasePlugin::loadRunsArchive(QObject *requester, const QJsonObject &payload)
{
    QString sql;
    QVariantMap values;
    const QString dtStartKey = QStringLiteral("dtStart");
    const QString dtEndKey = QStringLiteral("dtEnd");
    if (payload.contains(dtStartKey) && payload.contains(dtEndKey)) {
        sql = QStringLiteral("SELECT * FROM runs WHERE (start)>=:sdt AND (start)<=:edt ORDER BY start DESC");
        for (const auto &key : {qMakePair(dtStartKey, QStringLiteral(":sdt")), qMakePair(dtEndKey, QStringLiteral(":edt"))}) {
            const QDateTime dt = QDateTime::fromString(payload.value(key.first).toString(), Qt::ISODateWithMs);
            // A comparison with NULL is not true in SQL, so a date that cannot be parsed leads to
            // an empty list instead of an open-ended range.
            values.insert(key.second, dt.isValid() ? QVariant(dt.toString(QLatin1String(sqlDateTime)))
                                                   : QVariant(QVariant::String));
        }
    } else if (payload.contains(QStringLiteral("limitHours"))) {
        const QJsonValue v = payload.value(QStringLiteral("limitHours"));
        // Whole numbers are accepted, anything else means 24 hours: 48 gives 48, while 1.5 has the
        // floor 1 and falls back to 24, as does the string "48". A negative whole number passes
        // and puts the start after now, so no row matches.
        const double h = v.toDouble(24.5);
        const qint64 hours = (v.isDouble() && qFloor(h) == h) ? qint64(h) : 24;
        const QDateTime now = LapvaneClock::currentDateTimeUtc();
        sql = QStringLiteral("SELECT * FROM runs WHERE start>=:sdt AND start<=:dtnow ORDER BY start DESC");
        // Both bounds come from the same reading of the clock. With 48 hours the start lies 172800
        // seconds before it.
        values.insert(QStringLiteral(":sdt"), now.addSecs(-hours * 3600).toString(QLatin1String(sqlDateTime)));
        values.insert(QStringLiteral(":dtnow"), now.toString(QLatin1String(sqlDateTime)));
    } else {
        // Ordered by id and not by start, so the cap keeps the rows with the highest ids. The
        // number is a constant of this file and can be put straight into the text.
        sql = QStringLiteral("SELECT * FROM runs ORDER BY id DESC LIMIT %1").arg(archiveCap);
    }

    // An archive the lock kept from being read is no empty archive: the answer waits for it.
    QSqlQuery q(db);
    const bool read = DbRead::exec(q, sql, values, QStringLiteral("database_plugin: runs archive"));
    QJsonArray runs;
    if (read) {
        while (q.next()) {
            QString name = q.value(QStringLiteral("name")).toString();
            const QString raceName = q.value(QStringLiteral("race_name")).toString();
            // A run "Heat 2" of race "Cup" is listed as "Heat 2 - Cup"; without a race name there
            // is no trailing dash.
            if (!raceName.isEmpty())
                name += QStringLiteral(" - ") + raceName;
            // The start leaves here as local time text, unlike topEntry, which sends milliseconds
            // since the epoch.
            runs.append(QJsonObject{
                {QStringLiteral("id"), q.value(QStringLiteral("id")).toLongLong()},
                {QStringLiteral("runStart"),
                 readUtc(q.value(QStringLiteral("start"))).toLocalTime().toString(QLatin1String(sqlDateTime))},
                {QStringLiteral("runName"), name},
                {QStringLiteral("runGuid"), q.value(QStringLiteral("run_guid")).toString()},
                {QStringLiteral("runDuration"), q.value(QStringLiteral("duration")).toLongLong()},
                {QStringLiteral("runCompetitorsCount"), q.value(QStringLiteral("competitors_count")).toLongLong()},
                {QStringLiteral("runBestLapTime"), q.value(QStringLiteral("best_lap_time")).toLongLong()}});
        }
    } else {
        reportDbError(QStringLiteral("runs archive: %1").arg(q.lastError().text()));
    }
    // A reply goes out on both paths; after a failed read it carries an empty list, and the cause
    // goes to reportDbError.
    answer(requester, QStringLiteral("runs_archive_list"), QJsonObject{{QStringLiteral("runs"), runs}});
}

// Builds the best laps of the current day, week and month, where a day begins at the configured
// time and not at midnight. The three lists are present even when a read fails, then empty;
// "topResult" is left out if its read fails or no lap qualifies.
QJsonObject LapvaneDatabasePlugin::reloadTopToday()
{
    // Widened before the multiplication, so the product is formed in 64 bits: 20 becomes 20000.
    const qint64 minLapTime = qint64(trackRecordsMinimalTime) * 1000;
    const QSettings timing(QLatin1String(settingsOrganisation), QStringLiteral("timing_plugin"));
    QTime dayBegin = timing.value(QStringLiteral("rTiming/dayBeginTime")).toTime();
    if (!dayBegin.isValid())
        dayBegin = QTime(0, 0);

    // Local time, because the day's beginning is a local clock time. The bounds are turned into
    // UTC once the calendar steps are done.
    const QDateTime now = LapvaneClock::currentDateTime();
    const QDateTime anchor(now.date(), dayBegin, Qt::LocalTime);
    // Before the day's beginning the previous day still runs. With 06:00 as the beginning, 03:00
    // on the 10th belongs to the 9th; exactly 06:00 does too, as the comparison is strict.
    const bool afterShiftStart = anchor < now;
    const QDateTime recordsStartUtc = trackRecordsStart.toUTC();

    // A window's start before the records start moves to the records start's day.
    auto cutByRecordsStart = [&](QDateTime startUtc) {
        // The date alone is replaced, the time of day stays: a window from 1 March 04:00 with
        // records starting 10 March 12:00 begins on 10 March 04:00. If the new start is past the
        // window's end, the list comes out empty.
        if (startUtc < recordsStartUtc)
            startUtc.setDate(recordsStartUtc.date());
        return startUtc;
    };

    QDateTime dayStart = afterShiftStart ? anchor : anchor.addDays(-1);
    const QDateTime dayStartUtc = dayStart.toUTC();
    // The day is added in local time, so the window ends at the next day's beginning even when a
    // clock change makes it 23 or 25 hours long.
    const QDateTime dayEndUtc = dayStart.addDays(1).toUTC();

    const int weekDay = now.date().dayOfWeek();
    // Monday is 1. On a Wednesday the step is 1 - 3 = -2 days, back to Monday; early on a Sunday
    // it is -6. Early on a Monday the new week has not begun, so the step is -7.
    const QDateTime weekStart = (afterShiftStart || weekDay != 1) ? anchor.addDays(1 - weekDay) : anchor.addDays(-7);
    // Derived from the uncut start; a cut one would push the end of the week out as well.
    const QDateTime weekEndUtc = weekStart.toUTC().addDays(7);
    const QDateTime weekStartUtc = cutByRecordsStart(weekStart.toUTC());

    QDate firstOfMonth(now.date().year(), now.date().month(), 1);
    // At 03:00 on 1 March, with days beginning at 06:00, the month is still February. addMonths
    // also takes January back to December of the year before.
    if (!afterShiftStart && now.date().day() == 1)
        firstOfMonth = firstOfMonth.addMonths(-1);
    const QDateTime monthStart(firstOfMonth, dayBegin, Qt::LocalTime);
    const QDateTime monthEndUtc = monthStart.toUTC().addMonths(1);
    const QDateTime monthStartUtc = cutByRecordsStart(monthStart.toUTC());

    QSqlQuery q(db);
    // Runs one window on the shared query q, so the windows must be read one after the other. A
    // failure is reported and yields an empty list, and the other windows are still read.
    auto window = [&](const QDateTime &from, const QDateTime &to) {
        QJsonArray list;
        // The start is included and the end is not, so a run on the boundary counts in the later
        // window alone. The separate best_lap_time>0 matters when the minimal time is 0, as rows
        // without a lap would then lead the list.
        const bool read = DbRead::exec(q,
                                       QStringLiteral("SELECT * FROM run_results WHERE run_datetime>=:dt1 AND run_datetime<:dt2 AND "
                                                      "best_lap_time>=:minLapTime AND best_lap_time>0 ORDER BY best_lap_time LIMIT 100"),
                                       {{QStringLiteral(":dt1"), from.toString(QLatin1String(sqlMinute))},
                                        {QStringLiteral(":dt2"), to.toString(QLatin1String(sqlMinute))},
                                        {QStringLiteral(":minLapTime"), minLapTime}},
                                       QStringLiteral("database_plugin: track records"));
        if (!read) {
            reportDbError(QStringLiteral("track records: %1").arg(q.lastError().text()));
            return list;
        }
        while (q.next()) {
            // Looks at the converted number: toLongLong gives 0 for a value it cannot convert,
            // which the SQL condition does not check.
            if (q.value(QStringLiteral("best_lap_time")).toLongLong() == 0)
                continue;
            list.append(topEntry(q));
        }
        return list;
    };

    QJsonObject result;
    qDebug().noquote() << "TopDay" << dayStartUtc.toString(QLatin1String(sqlMinute)) << dayEndUtc.toString(QLatin1String(sqlMinute));
    result.insert(QStringLiteral("topToday"), window(dayStartUtc, dayEndUtc));
    qDebug().noquote() << "TopWeek" << weekStartUtc.toString(QLatin1String(sqlMinute)) << weekEndUtc.toString(QLatin1String(sqlMinute));
    result.insert(QStringLiteral("topWeek"), window(weekStartUtc, weekEndUtc));
    qDebug().noquote() << "TopMonth" << monthStartUtc.toString(QLatin1String(sqlMinute)) << monthEndUtc.toString(QLatin1String(sqlMinute));
    result.insert(QStringLiteral("topMonth"), window(monthStartUtc, monthEndUtc));
    q.finish();

    qDebug().noquote() << "Records Start" << recordsStartUtc.toString(QLatin1String(sqlDateTime));
    QSqlQuery record(db);
    // Takes the best lap since the exact records start, not cut to a day or a window. It selects
    // four columns, too few for topEntry, so the object is built by hand.
    const bool recordRead =
        DbRead::exec(record,
                     QStringLiteral("SELECT id,num,name,best_lap_time FROM run_results WHERE best_lap_time<>0 AND "
                                    "best_lap_time>=:minLapTime AND run_datetime>=:dt ORDER BY best_lap_time LIMIT 1"),
                     {{QStringLiteral(":minLapTime"), minLapTime},
                      {QStringLiteral(":dt"), recordsStartUtc.toString(QLatin1String(sqlDateTime))}},
                     QStringLiteral("database_plugin: track record"));
    if (recordRead && record.next()) {
        result.insert(QStringLiteral("topResult"),
                      QJsonObject{{QStringLiteral("num"), record.value(QStringLiteral("num")).toString()},
                                  {QStringLiteral("name"), record.value(QStringLiteral("name")).toString()},
                                  {QStringLiteral("bestLapTime"), record.value(QStringLiteral("best_lap_time")).toLongLong()},
                                  {QStringLiteral("id"), record.value(QStringLiteral("id")).toLongLong()}});
    }
    return result;
}
