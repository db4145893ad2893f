/*
 * Finds the best lap of each client within a day, week or month and sends the list out as JSON.
 * openConnection must run first, in the thread that will run the queries, because a Qt SQL
 * connection belongs to the thread that created it. reloadResults turns a date into a window,
 * queries the run results between its UTC bounds and emits dataReady. closeConnection ends the
 * work in that same thread.
 */
#include "topresultsworker.h"

#include "dbwrite.h"
#include "lapvanepaths.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

TopResultsWorker::TopResultsWorker()
{
}

TopResultsWorker::Window TopResultsWorker::window(int rt, const QDateTime &startdt)
{
    Window w;
    // An invalid start date means now. The time of day is then dropped, so any moment of a day
    // yields the same window.
    QDateTime from = startdt.isValid() ? startdt.toLocalTime() : QDateTime::currentDateTime();
    from = QDateTime(from.date(), QTime(0, 0), Qt::LocalTime);
    QDateTime to;
    switch (rt) {
    case 1:
        w.kind = QStringLiteral("TOP_WEEK");
        from = QDateTime(from.date().addDays(1 - from.date().dayOfWeek()), QTime(0, 0), Qt::LocalTime);
        // Subtracting one millisecond keeps the end inside the last day, so the period text shows
        // Sunday and not the following Monday.
        to = from.addDays(7).addMSecs(-1);
        break;
    case 2:
        w.kind = QStringLiteral("TOP_MONTH");
        from = QDateTime(QDate(from.date().year(), from.date().month(), 1), QTime(0, 0), Qt::LocalTime);
        to = from.addMonths(1).addMSecs(-1);
        break;
    default:
        w.kind = QStringLiteral("TOP_TODAY");
        to = from.addDays(1).addMSecs(-1);
        break;
    }
    const QString a = from.toString(QStringLiteral("dd.MM.yyyy"));
    const QString b = to.toString(QStringLiteral("dd.MM.yyyy"));
    // A one-day window prints a single date, a longer one both ends, as in 01.03.2024 -
    // 31.03.2024.
    w.period = a == b ? a : QStringLiteral("%1 - %2").arg(a, b);
    w.from = from;
    w.to = to;
    return w;
}

QString TopResultsWorker::lapTimeText(int t)
{
    // Takes milliseconds and picks the shortest layout that fits: 3723045 gives 1:02:03.045, 65432
    // gives 01:05.432 and 9876 gives 09.876. Zero and negative times give an empty text.
    if (t >= 3600000)
        return QString::asprintf("%d:%02d:%02d.%03d", t / 3600000, t / 60000 % 60, t / 1000 % 60, t % 1000);
    if (t >= 60000)
        return QString::asprintf("%02d:%02d.%03d", t / 60000, t / 1000 % 60, t % 1000);
    if (t > 0)
        return QString::asprintf("%02d.%03d", t / 1000, t % 1000);
    return QString();
}

void TopResultsWorker::openConnection()
{
    // The UUID keeps the names apart when several workers, each on its own thread, have
    // connections open at once.
    connectionName = QStringLiteral("topResultsWorker") + QUuid::createUuid().toString();
    DbWrite::openConnection(connectionName,
                            QDir::cleanPath(LapvanePaths::dataDir()) + QStringLiteral("/DB/lapvane.sqlite"),
                            [](const QString &message) { qDebug().noquote() << "records:" << message; });
}

void TopResultsWorker::closeConnection()
{
    if (connectionName.isEmpty())
        return;
    // Passing false fetches the connection without opening it. The handle is a temporary that is
    // gone before removeDatabase runs, as Qt requires that no handle is still in use then.
    QSqlDatabase::database(connectionName, false).close();
    // Each worker has a name of its own; drop it so tabs opened again do not pile them up.
    QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}

// The window comes from rt and the start date alone; the end date has no part in it.
void TopResultsWorker::reloadResults(int rt, int limit, bool groupByName, QDateTime startdt, QDateTime, int minimalTime)
{
    const Window w = window(rt, startdt);
    // Run times are stored as UTC text with 'T' or ' ', with or without milliseconds;
    // datetime() brings both to one form, compared with the window's UTC bounds.
    const QString fromUtc = w.from.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The millisecond taken off in window() is put back, giving the next midnight as an exclusive
    // bound. A run in the last second of the period is thus kept, and one at midnight falls to the
    // next period.
    const QString toUtc = w.to.addMSecs(1).toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    qDebug().noquote() << "Record period" << fromUtc << toUtc;

    // Anonymous results and clients are keyed apart: result 7 is not client 7.
    const QString anonymousKey = groupByName ? QStringLiteral("'n:'||name") : QStringLiteral("'r:'||id");
    // With a single min(), SQLite takes the other plain columns from the row that held the
    // minimum, so id, name and car belong to the best lap shown. Known clients group by client_id;
    // those with -1 group by name, or stand alone as separate results when grouping by name is
    // off.
    const QString sql = QStringLiteral(
        "SELECT id,run_db_id,client_id,name,car_model,min(best_lap_time) as best_lap_time FROM run_results "
        "WHERE best_lap_time<>0 AND datetime(run_datetime)>=:start AND datetime(run_datetime)<:end "
        "AND best_lap_time>=:recordsLimit "
        "GROUP BY (CASE WHEN client_id=-1 THEN %1 ELSE 'c:'||client_id END) "
        "ORDER BY best_lap_time LIMIT :limit").arg(anonymousKey);

    QJsonArray results;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (query.prepare(sql)) {
        query.bindValue(QStringLiteral(":start"), fromUtc);
        query.bindValue(QStringLiteral(":end"), toUtc);
        // The setting is in seconds and lap times are in milliseconds, so 20 becomes 20000.
        // Widening to qint64 first keeps the product from overflowing an int.
        query.bindValue(QStringLiteral(":recordsLimit"), qint64(minimalTime) * 1000);
        query.bindValue(QStringLiteral(":limit"), limit);
        if (query.exec()) {
            while (query.next()) {
                const QSqlRecord record = query.record();
                QJsonObject row;
                // Column names become the JSON keys that TopResultsModel::reloadData looks up, so
                // renaming a column or alias in the query must be matched there.
                for (int i = 0; i < record.count(); ++i)
                    row.insert(record.fieldName(i), QJsonValue::fromVariant(record.value(i)));
                results.append(row);
            }
        } else {
            qDebug().noquote() << "records load error:" << query.lastError().text();
        }
    } else {
        qDebug().noquote() << "records load error:" << query.lastError().text();
    }
    // Sent after a failed query too, with an empty list, so the table is cleared instead of
    // keeping rows from another period.
    emit dataReady({{QStringLiteral("kind"), w.kind}, {QStringLiteral("period"), w.period},
                    {QStringLiteral("results"), results}});
}
