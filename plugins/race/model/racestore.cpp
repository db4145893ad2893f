// The race's statements in the main database.
#include "racestore.h"

#include "dbwrite.h"
#include "lapvanepaths.h"

#include <QAtomicInt>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Shared by the whole process and read in the constructor alone, so a store that is already open
// keeps the options it started with.
QString gConnectOptions;
QAtomicInt gConnectionSerial;

// The id is not part of the record; readPointsSchemes uses it as the key of the map instead.
QJsonObject schemeRecord(const QString &name, const QString &script)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("script"), script}};
}

} // namespace

RaceStore::RaceStore(const Reporter &report)
    : mReport(report)
{
    // The time alone would let two objects built in one millisecond share a connection.
    mConnectionName = QStringLiteral("raceDbWr%1_%2")
                          .arg(QDateTime::currentMSecsSinceEpoch())
                          .arg(gConnectionSerial.fetchAndAddOrdered(1));
    mDb = DbWrite::openConnection(mConnectionName, mainDatabaseFile(), mReport);
    // Options can be set only while a connection is closed, hence the close and second open.
    // Setting them replaces the whole option string, so the busy timeout has to be given again
    // here.
    if (!gConnectOptions.isEmpty()) {
        mDb.close();
        mDb.setConnectOptions(gConnectOptions + QStringLiteral(";QSQLITE_BUSY_TIMEOUT=%1").arg(DbWrite::busyTimeoutMs));
        mDb.open();
    }
}

RaceStore::~RaceStore()
{
    // The order matters: removeDatabase expects that no QSqlDatabase object still refers to the
    // connection, so the member is closed and replaced by an empty one before the name is removed.
    mDb.close();
    mDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(mConnectionName);
}

void RaceStore::setConnectOptions(const QString &options)
{
    gConnectOptions = options;
}

QString RaceStore::mainDatabaseFile()
{
    return LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
}

// SQLite does not nest plain transactions, so the statements must not call this method again on
// the same store.
bool RaceStore::transaction(const QString &what, const std::function<bool(QString *)> &statements)
{
    DbWrite::Transaction t(mDb, mReport, what);
    if (!t.begin())
        return false;
    QString error;
    // A statement that returns false has to fill the error first, or the report ends after the
    // colon. The rollback comes before the report, since the callback may run other code at once
    // and must not find the transaction still open.
    if (!statements(&error)) {
        t.rollback();
        mReport(QStringLiteral("%1: %2").arg(what, error));
        return false;
    }
    return t.commit();
}

bool RaceStore::insertRaceRow(qint64 *raceId, QString *error)
{
    QSqlQuery q(mDb);
    // SQLite needs the DEFAULT VALUES form for a row with no columns named. The id is handed out
    // only after the check below, so a failure leaves the caller's variable as it was.
    if (!q.exec(QStringLiteral("INSERT INTO races DEFAULT VALUES"))) {
        *error = q.lastError().text();
        return false;
    }
    bool isNum = false;
    const qint64 id = q.lastInsertId().toLongLong(&isNum);
    if (!isNum || id <= 0) {
        *error = QStringLiteral("no row id for the new race");
        return false;
    }
    *raceId = id;
    return true;
}

bool RaceStore::writeRaceRow(qint64 raceId, const QString &name, const QDateTime &date, const QJsonObject &record,
                             const QString &guid, QString *error)
{
    QSqlQuery q(mDb);
    // REPLACE deletes a row with the same id and inserts a new one. A column that is not in this
    // list would fall back to its default at each save, so a new column must be added here too.
    if (!q.prepare(QStringLiteral("REPLACE INTO races (id,race_name,race_date,race_data,race_guid) "
                                  "VALUES (:id,:rname,:rdate,:rdata,:race_guid)"))) {
        *error = q.lastError().text();
        return false;
    }
    q.bindValue(QStringLiteral(":id"), raceId);
    q.bindValue(QStringLiteral(":rname"), name);
    q.bindValue(QStringLiteral(":rdate"), date);
    q.bindValue(QStringLiteral(":rdata"), QJsonDocument(record).toJson(QJsonDocument::Compact));
    q.bindValue(QStringLiteral(":race_guid"), guid);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

bool RaceStore::readRace(qint64 raceId, StoredRace *race)
{
    QSqlQuery q(mDb);
    q.prepare(QStringLiteral("SELECT * FROM races WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), raceId);
    if (!q.exec()) {
        mReport(QStringLiteral("load race %1: %2").arg(raceId).arg(q.lastError().text()));
        return false;
    }
    if (!q.next())
        return false;
    // The caller's struct is filled only once a row is found. The record stays raw bytes here;
    // loadRace parses it.
    race->name = q.value(QStringLiteral("race_name")).toString();
    race->date = q.value(QStringLiteral("race_date")).toDateTime();
    race->guid = q.value(QStringLiteral("race_guid")).toString();
    race->data = q.value(QStringLiteral("race_data")).toByteArray();
    return true;
}

QMap<int, QJsonObject> RaceStore::readPointsSchemes()
{
    QMap<int, QJsonObject> schemes;
    QSqlQuery q(mDb);
    // A failed read is logged and does not go through mReport. The caller gets an empty map, the
    // same as for a table without schemes.
    if (!q.exec(QStringLiteral("SELECT * FROM points_schemes"))) {
        qWarning().noquote() << "race: cannot read points schemes:" << q.lastError().text();
        return schemes;
    }
    while (q.next()) {
        schemes.insert(q.value(QStringLiteral("id")).toInt(),
                       schemeRecord(q.value(QStringLiteral("name")).toString(), q.value(QStringLiteral("script")).toString()));
    }
    return schemes;
}

int RaceStore::insertPointsScheme(const QString &name, const QString &script)
{
    int id = -1;
    const bool ok = transaction(QStringLiteral("add points scheme"), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("INSERT INTO points_schemes (name,script) VALUES (:nm,:sc)"));
        q.bindValue(QStringLiteral(":nm"), name);
        q.bindValue(QStringLiteral(":sc"), script);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        id = q.lastInsertId().toInt();
        return true;
    });
    // The id is already set when the commit runs, so a failed commit must turn it back into -1.
    return ok ? id : -1;
}

void RaceStore::updatePointsScheme(int id, const QString &name, const QString &script)
{
    // The result is dropped, so a failure is heard of through mReport alone. An id that matches no
    // row is no error in SQL: the statement succeeds and changes nothing.
    transaction(QStringLiteral("update points scheme %1").arg(id), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("UPDATE points_schemes SET name=:nm,script=:sc WHERE id=:id"));
        q.bindValue(QStringLiteral(":nm"), name);
        q.bindValue(QStringLiteral(":sc"), script);
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    });
}

void RaceStore::deletePointsScheme(int id)
{
    // As with the update, an unknown id deletes nothing and still commits.
    transaction(QStringLiteral("delete points scheme %1").arg(id), [&](QString *error) {
        QSqlQuery q(mDb);
        q.prepare(QStringLiteral("DELETE FROM points_schemes WHERE id=:id"));
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        return true;
    });
}
