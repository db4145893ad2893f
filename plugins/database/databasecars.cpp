// The cars list service of the database plug-in.
#include "lapvanedatabaseplugin.h"

#include "dbread.h"
#include "dbwrite.h"
#include "lapvanepaths.h"
#include "safefile.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

// The keys are the column names of the table ("transponder_id"), unlike those of CarItem::toJson
// ("transponderId"). Journals use this form, bus events the other.
QJsonObject rowObject(const QSqlRecord &record)
{
    QJsonObject o;
    for (int i = 0; i < record.count(); ++i)
        o.insert(record.fieldName(i), QJsonValue::fromVariant(record.value(i)));
    return o;
}

QString newGuid()
{
    return QUuid::createUuid().toString();
}

} // namespace

// Writes one journal under a fresh name, so it does not replace an earlier one still lying in the
// folder. Callers clear the change marks only when this returns true.
bool LapvaneDatabasePlugin::writeCarsDocument(const QByteArray &document)
{
    const QString name = QStringLiteral("cars_") + newGuid() + QStringLiteral(".dbwrite");
    QString error;
    // Not kept when it fails: the karts keep their change marks and go out with the next one.
    if (m_outbox.write(LapvanePaths::dbJournalsDir() + QLatin1Char('/') + name, document, false, &error)) {
        FileWriteReport::written(LapvanePaths::dbJournalsDir());
        return true;
    }
    reportDbError(QStringLiteral("cars journal %1 not written: %2").arg(name, error));
    reportOutboxFailure(LapvanePaths::dbJournalsDir(), error);
    return false;
}

// Refreshes carsList from the table, gives karts without an identifier a new one, and writes a
// journal of the marked karts, or of all of them with forceAll. It opens its own transaction, so
// callers commit theirs first.
void LapvaneDatabasePlugin::reloadCarsList(bool forceAll)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("cars list"));
    // A failed begin does not end the method: reading needs no write access, and the list should
    // be current even then.
    const bool writable = tx.begin();

    QJsonArray journal;
    {
        // The block ends the SELECT before the updates and the commit below use the same
        // connection.
        QSqlQuery q(db);
        // A list the lock kept from being read is no empty list (every kart would lose its
        // transponder): the read waits, and one that fails keeps the list held.
        if (!DbRead::exec(q, QStringLiteral("SELECT * FROM cars"), QStringLiteral("database_plugin: cars list"))) {
            reportDbError(QStringLiteral("cars list: %1").arg(q.lastError().text()));
            return;
        }
        carsList.clear();
        while (q.next()) {
            const QSqlRecord r = q.record();
            CarItem ci;
            ci.id = r.value(QStringLiteral("id")).toInt();
            ci.num = r.value(QStringLiteral("num")).toString();
            ci.name = r.value(QStringLiteral("name")).toString();
            ci.carGuid = r.value(QStringLiteral("car_guid")).toString();
            ci.transponderId = r.value(QStringLiteral("transponder_id")).toInt();
            ci.availableForRuns = r.value(QStringLiteral("available_for_runs")).toBool();
            carsList.append(ci);
            if (r.value(QStringLiteral("car_update")).toInt() == 1 || forceAll)
                journal.append(rowObject(r));
        }
    }
    if (!writable)
        return; // the list is read; marks and identifiers wait for a writable file

    // A kart that gets its identifier here joins the journal even without a change mark, because
    // the identifier itself is news. The object is built by hand with the column names, to match
    // what rowObject gives.
    for (CarItem &ci : carsList) {
        if (!ci.carGuid.isEmpty())
            continue;
        const QString guid = newGuid();
        QSqlQuery upd(db);
        upd.prepare(QStringLiteral("UPDATE cars SET car_guid=:g WHERE id=:i"));
        upd.bindValue(QStringLiteral(":g"), guid);
        upd.bindValue(QStringLiteral(":i"), ci.id);
        // On failure carGuid stays empty in memory and in the table, so the next reload tries this
        // kart again; the others still get theirs.
        if (!upd.exec()) {
            reportDbError(QStringLiteral("cars list: identifier of kart %1: %2").arg(ci.id).arg(upd.lastError().text()));
            continue;
        }
        ci.carGuid = guid;
        journal.append(QJsonObject{{QStringLiteral("id"), ci.id},
                                   {QStringLiteral("num"), ci.num},
                                   {QStringLiteral("name"), ci.name},
                                   {QStringLiteral("transponder_id"), ci.transponderId},
                                   {QStringLiteral("car_guid"), guid},
                                   {QStringLiteral("available_for_runs"), ci.availableForRuns}});
    }

    // The change marks are cleared only once the journal is safely on disk; otherwise
    // the same changes go out with the next journal.
    if (!journal.isEmpty() && writeCarsDocument(QJsonDocument(journal).toJson(QJsonDocument::Compact))) {
        QSqlQuery reset(db);
        if (!reset.exec(QStringLiteral("UPDATE cars SET car_update=0")))
            reportDbError(QStringLiteral("cars list: %1").arg(reset.lastError().text()));
    }
    // Reached without a journal too, since the new identifiers have to be kept either way.
    tx.commit();
}

// Answers from carsList without reading the table, so after a write reloadCarsList has to run
// first. "opRequest" is left out when empty.
void LapvaneDatabasePlugin::sendCarsList(QObject *requester, bool noStatsUpdate, const QString &opRequest)
{
    QJsonArray cars;
    for (const CarItem &ci : qAsConst(carsList))
        cars.append(ci.toJson());
    QJsonObject payload{{QStringLiteral("cars"), cars}, {QStringLiteral("noStatsUpdate"), noStatsUpdate}};
    if (!opRequest.isEmpty())
        payload.insert(QStringLiteral("opRequest"), opRequest);
    answer(requester, QStringLiteral("cars_list_changed"), payload);
}

void LapvaneDatabasePlugin::onReadCarsList(const QString &, const QJsonObject &, QObject *requester)
{
    sendCarsList(requester, false, QString());
}

void LapvaneDatabasePlugin::onUpdateCars(const QString &, const QJsonObject &payload, QObject *)
{
    if (payload.value(QStringLiteral("command")).toString() != QLatin1String("set_availability"))
        return;
    const QJsonArray ids = payload.value(QStringLiteral("carsIdsList")).toArray();
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("update_cars"));
    if (!tx.begin())
        return;
    // One placeholder for each id: three ids give "in(?,?,?)". The values are bound by position,
    // so the availability has to be added first and the ids after it.
    QStringList placeholders;
    for (int i = 0; i < ids.size(); ++i)
        placeholders << QStringLiteral("?");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE cars SET available_for_runs=? WHERE id in(") + placeholders.join(QLatin1Char(','))
              + QLatin1Char(')'));
    // A missing "available" counts as 1; an id that is not a number is bound as -1, CarItem's
    // value for no id.
    q.addBindValue(payload.value(QStringLiteral("available")).toInt(1));
    for (const QJsonValue &id : ids)
        q.addBindValue(id.toInt(-1));
    if (!q.exec()) {
        reportDbError(QStringLiteral("update_cars: %1").arg(q.lastError().text()));
        return;
    }
    q.finish();
    if (!tx.commit())
        return;
    // The UPDATE above does not set car_update, so a plain reload would leave these karts out of
    // the journal; forceAll puts them in, along with all the others.
    reloadCarsList(true);
    sendCarsList(nullptr, true, payload.value(QStringLiteral("requestSrc")).toString());
}

// Inserts a kart with only an identifier and transponder 0; number and model arrive later through
// updateCarsDb. carsList is not reloaded here.
void LapvaneDatabasePlugin::addCar()
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("addCar"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO cars (transponder_id,car_guid) VALUES (0,?)"));
    q.addBindValue(newGuid());
    if (!q.exec()) {
        reportDbError(QStringLiteral("addCar: %1").arg(q.lastError().text()));
        return;
    }
    // Read while the query is active, as the driver may no longer report it after finish().
    const QVariant id = q.lastInsertId();
    q.finish();
    // The id is passed on only after the commit, so the table never holds the id of a row that was
    // not stored.
    if (tx.commit() && id.isValid() && m_carsModel)
        QMetaObject::invokeMethod(m_carsModel, "newCarId", Qt::AutoConnection, Q_ARG(int, id.toInt()));
}

// Stores the whole kart for each edited cell and marks it for the next journal. The identifier is
// left out of the UPDATE on purpose: the editor's copy of a new kart has none, and writing it
// would wipe the one addCar stored.
void LapvaneDatabasePlugin::updateCarsDb(CarItem ci)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("updateCarsDb"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE cars SET num=:num,name=:name,transponder_id=:transponder_id,car_update=1,"
                             "available_for_runs=:av WHERE id=:id"));
    q.bindValue(QStringLiteral(":num"), ci.num);
    q.bindValue(QStringLiteral(":name"), ci.name);
    q.bindValue(QStringLiteral(":transponder_id"), ci.transponderId);
    q.bindValue(QStringLiteral(":id"), ci.id);
    q.bindValue(QStringLiteral(":av"), ci.availableForRuns);
    if (!q.exec()) {
        reportDbError(QStringLiteral("updateCarsDb: %1").arg(q.lastError().text()));
        return;
    }
    q.finish();
    // Only a flag is set, so editing cell by cell does not cause a reload, a journal and an event
    // each time.
    if (tx.commit())
        carsChanged = true;
}

void LapvaneDatabasePlugin::removeCar(int carId)
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("removeCar"));
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM cars WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), carId);
    if (!q.exec()) {
        reportDbError(QStringLiteral("removeCar: %1").arg(q.lastError().text()));
        return;
    }
    q.finish();
    if (!tx.commit())
        return;
    // The other karts were not changed by the deletion, so only those already marked go into the
    // journal.
    reloadCarsList(false);
    sendCarsList(nullptr, false, QStringLiteral("ui"));
}

// Writes the full table as one document. The "op" of "rewrite_all" and the "list" around the rows
// set it apart from the bare array that reloadCarsList writes.
void LapvaneDatabasePlugin::resendAllCarsToRemote()
{
    DbWrite::Transaction tx(db, [this](const QString &m) { reportDbError(m); }, QStringLiteral("resendAllCarsToRemote"));
    if (!tx.begin())
        return;
    QJsonArray rows;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT * FROM cars"))) {
            reportDbError(QStringLiteral("resendAllCarsToRemote: %1").arg(q.lastError().text()));
            return;
        }
        while (q.next())
            rows.append(rowObject(q.record()));
    }
    // With no karts there is no document and no signal; the commit just ends the transaction.
    if (rows.isEmpty()) {
        tx.commit();
        return;
    }
    const QJsonObject document{{QStringLiteral("list"), rows}, {QStringLiteral("op"), QStringLiteral("rewrite_all")}};
    if (!writeCarsDocument(QJsonDocument(document).toJson(QJsonDocument::Compact)))
        return; // marks stay; nothing to announce
    // The marks are cleared after the document is on disk. If the commit then fails they remain,
    // and the karts go out a second time rather than not at all.
    QSqlQuery reset(db);
    reset.exec(QStringLiteral("UPDATE cars SET car_update=0"));
    reset.finish();
    // The signal follows the commit, so whoever reacts to it finds the document written and the
    // marks cleared.
    if (tx.commit())
        Q_EMIT pluginSignal(moduleId(), QStringLiteral("push_cars_to_remote"), QJsonObject());
}
