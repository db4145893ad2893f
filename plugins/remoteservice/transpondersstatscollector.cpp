/*
 * Reduces the hits table to one JSON entry per transponder seen in the last week and emits the
 * result as a signal. The object moves itself into a thread of its own, which opens the SQLite
 * connection on start and closes it on finish. updateTranspondersStats has to run in that thread,
 * since a Qt SQL connection may be used only where it was created. A failed query and a week
 * without hits both give an empty object, and then nothing is emitted.
 */
#include "transpondersstatscollector.h"

#include "dbwrite.h"
#include "lapvanepaths.h"
#include "utctext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtMath>

const QString TranspondersStatsCollector::connectionName = QStringLiteral("transpondersstatscollector");

namespace {

// The timing service stores hit times as UTC text in this form; bounds are compared as text.
const QString hitTimeFormat = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");

QString hitsFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane-hits.sqlite");
}

} // namespace

TranspondersStatsCollector::TranspondersStatsCollector()
{
    thread.setObjectName(QStringLiteral("transpondersstats"));
    moveToThread(&thread);
    // Direct slots run in the emitting thread, here the new one, so the connection is created and
    // removed where it is used.
    connect(&thread, &QThread::started, this, &TranspondersStatsCollector::openDatabase, Qt::DirectConnection);
    connect(&thread, &QThread::finished, this, &TranspondersStatsCollector::closeDatabase, Qt::DirectConnection);
    thread.start(QThread::InheritPriority);
}

TranspondersStatsCollector::~TranspondersStatsCollector()
{
    thread.quit();
    thread.wait();
}

void TranspondersStatsCollector::openDatabase()
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(hitsFile());
    // Read-only, so a missing hits database is not created here; opened again on demand.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_READONLY").arg(DbWrite::busyTimeoutMs));
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("PRAGMA encoding=UTF8"));
}

void TranspondersStatsCollector::closeDatabase()
{
    {
        // The handle must go out of scope before removeDatabase, which would otherwise find the
        // connection still in use.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QJsonObject TranspondersStatsCollector::collect(const QString &connection, const QDateTime &nowUtc)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // Another try at each call covers a hits file that appeared after the thread started.
    if (!db.isOpen() && !db.open())
        return QJsonObject();
    QSqlQuery q(db);
    // Only the latest time and the voltage are limited to the window: 3 hits this week after 40
    // older ones give a count of 43 and a voltage averaged over 3.
    q.prepare(QStringLiteral(
        "SELECT w.transponder_id, w.lts, w.bv, c.h_cnt FROM "
        "(SELECT transponder_id, MAX(timestamp) AS lts, AVG(battery_voltage) AS bv FROM hits "
        " WHERE timestamp BETWEEN ? AND ? AND transponder_id <> -1 GROUP BY transponder_id) w "
        "LEFT JOIN (SELECT transponder_id, COUNT(*) AS h_cnt FROM hits GROUP BY transponder_id) c "
        "ON w.transponder_id = c.transponder_id"));
    // The fixed-width form makes text order equal time order; the extra day at the end admits hits
    // stamped ahead of this clock.
    q.addBindValue(nowUtc.addDays(-7).toString(hitTimeFormat));
    q.addBindValue(nowUtc.addDays(1).toString(hitTimeFormat));
    if (!q.exec())
        return QJsonObject();
    QJsonArray stats;
    while (q.next()) {
        const QDateTime last = UtcText::toDateTime(q.value(1).toString());
        stats.append(QJsonObject{{QStringLiteral("transponderId"), q.value(0).toInt()},
                                 {QStringLiteral("batteryVoltage"), qRound(q.value(2).toDouble())},
                                 {QStringLiteral("hitsCount"), q.value(3).toInt()},
                                 {QStringLiteral("lastHit"), last.toSecsSinceEpoch()}});
    }
    if (stats.isEmpty())
        return QJsonObject();
    return {{QStringLiteral("transpondersStats"), stats}};
}

void TranspondersStatsCollector::updateTranspondersStats()
{
    const QJsonObject stats = collect(connectionName, QDateTime::currentDateTimeUtc());
    if (!stats.isEmpty())
        emit sendTranspondersStats(stats);
}
