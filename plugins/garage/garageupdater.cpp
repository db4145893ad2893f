/*
 * Counts laps, runs and driving time per car since its latest record of each service operation,
 * and writes or deletes such records. The object lives on its own thread, where its database
 * connection is opened too, so its slots are to be reached through queued signals and not by
 * direct calls. updateService and deleteOperation change the table inside write and then call
 * reloadStats, which rebuilds its results from the database and keeps nothing between calls.
 * Results leave as signals: JSON for other modules, typed lists for the garage tab.
 */
#include "garageupdater.h"

#include "dbwrite.h"
#include "garagetime.h"
#include "lapvanepaths.h"
#include "servicereglamentmodel.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// The destructor removes the connection by this same name. It must stay unique in the process,
// because opening another Qt connection under a used name replaces the first.
const QString connectionName = QStringLiteral("garageStatsLoader");

void reportWrite(const QString &message)
{
    qWarning().noquote() << "garage updater:" << message;
}

void step(const char *text)
{
    qDebug().noquote() << text << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// A limit of 0 means no limit, and reaching a limit is not yet exceeding it: with lapsLimit 100,
// 100 laps give false and 101 give true. One exceeded limit is enough. timeLimit is compared
// directly with totalTime, which reloadStats fills in seconds.
bool overLimits(const MaintainanceModel::OperationStatus &status, const ServiceReglamentModel::OperationLimits &cell)
{
    return (cell.lapsLimit != 0 && status.laps > cell.lapsLimit)
        || (cell.runsLimit != 0 && status.runs > cell.runsLimit)
        || (cell.timeLimit != 0 && status.totalTime > cell.timeLimit);
}

// localId is the row id in maintainance. updateService reads the same key, so a record that comes
// back with it can be matched to its row.
QJsonObject pendingEntry(const MaintainanceModel::MaintainanceItem &car, int opId, const QString &opName,
                         const MaintainanceModel::OperationStatus &status)
{
    return QJsonObject{{QStringLiteral("carId"), car.carId},
                       {QStringLiteral("carNum"), car.carNum},
                       {QStringLiteral("carModel"), car.carModel},
                       {QStringLiteral("opId"), opId},
                       {QStringLiteral("opName"), opName},
                       {QStringLiteral("opDateTime"), GarageTime::toServiceMinutes(status.opTime)},
                       {QStringLiteral("localId"), status.localId}};
}
} // namespace

GarageUpdater::GarageUpdater()
{
    // Queued signals copy their arguments between threads, and Qt can do that only for types it
    // knows, so these are registered before the thread runs.
    qRegisterMetaType<QList<MaintainanceModel::MaintainanceItem>>("QList<MaintainanceModel::MaintainanceItem>");
    qRegisterMetaType<QList<ServiceLogModel::ServiceLogItem>>("QList<ServiceLogModel::ServiceLogItem>");
    qRegisterMetaType<QMap<int, QString>>("QMap<int,QString>");
    // Queued slots run on the worker thread from its start on. The QThread object itself stays
    // with the thread that created it, which lets the destructor stop it and wait.
    moveToThread(&thread);
    // Tied to the start before it happens, so the connection is always opened first.
    connect(&thread, &QThread::started, this, &GarageUpdater::openConnection);
    thread.start();
}

GarageUpdater::~GarageUpdater()
{
    // A slot that is already running finishes before the thread ends, and after wait nothing uses
    // db any more. This must not run on the worker thread, which cannot wait for its own end.
    thread.quit();
    thread.wait();
    // The member's handle is let go first, since Qt warns when a connection is removed while still
    // in use.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

// Runs on the worker thread, because a Qt database connection may be used only from the thread
// that opened it.
void GarageUpdater::openConnection()
{
    db = DbWrite::openConnection(connectionName, LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite"),
                                 reportWrite);
}

// Runs the statements as one unit. The result is true only after a successful commit, so callers
// can tie their outgoing signals to it. The callback has to return false on a failure, or the
// changes made before it would be committed.
bool GarageUpdater::write(const QString &what, const std::function<bool()> &statements)
{
    DbWrite::Transaction transaction(db, reportWrite, what);
    if (!transaction.begin())
        return false;
    if (!statements())
        return false; // rolled back by the transaction
    return transaction.commit();
}

// Works in stages: cars, latest records, laps since them, service log, schedule, and last the list
// of what is due. A query that cannot be run leaves its part empty and the later stages go on.
void GarageUpdater::reloadStats()
{
    QList<MaintainanceModel::MaintainanceItem> cars;
    QList<ServiceLogModel::ServiceLogItem> log;
    QList<ServiceReglamentModel::ReglamentItem> schedule;
    QMap<int, QString> operations;
    QSqlQuery query(db);

    step("step 0 start ");
    if (query.exec(QStringLiteral("SELECT id,num,name FROM cars"))) {
        while (query.next()) {
            MaintainanceModel::MaintainanceItem car;
            car.carId = query.value(0).toInt();
            car.carNum = query.value(1).toString();
            car.carModel = query.value(2).toString();
            cars.append(car);
        }
    }

    // Each car's latest record of each operation, then the car's laps after it. Both texts are
    // UTC in one format, so comparing them as text compares instants.
    struct Latest
    {
        MaintainanceModel::OperationStatus status;
        QString ot; // the record's time as stored
    };
    QHash<int, QList<Latest>> latestByCar;
    // SQLite takes the columns beside max() from the row that holds the maximum, so state, comment
    // and id belong to the latest record and not to an arbitrary one of the group. Other databases
    // do not promise this.
    if (query.exec(QStringLiteral("select car_id,operation_id,max(operation_time) as ot,operation_state,comment,id "
                                  "from maintainance group by car_id,operation_id"))) {
        while (query.next()) {
            Latest latest;
            latest.status.opId = query.value(1).toInt();
            latest.ot = query.value(2).toString();
            latest.status.opTime = GarageTime::fromStored(latest.ot);
            latest.status.state = query.value(3).toInt();
            latest.status.comment = query.value(4).toString();
            latest.status.localId = query.value(5).toInt();
            latestByCar[query.value(0).toInt()].append(latest);
        }
    }
    // One pass over a car's laps, newest first, from its latest record back to the earliest of its
    // operations' records: when the pass reaches an operation's record time, the totals so far are
    // that operation's laps, runs and time since. Laps without sectors are not driven laps.
    QSqlQuery laps(db);
    // Prepared once and run again for each car with new bindings. Forward-only spares caching rows
    // that are read a single time.
    laps.setForwardOnly(true);
    laps.prepare(QStringLiteral("SELECT lap_timestamp,sum_sectors,run_id FROM laps WHERE car_id=:car AND "
                                "lap_timestamp>:ot AND sum_sectors>0 ORDER BY lap_timestamp DESC"));
    for (MaintainanceModel::MaintainanceItem &car : cars) {
        QList<Latest> ops = latestByCar.value(car.carId);
        // A car without records keeps an empty opsStatus; it still gets its entry in the status
        // list below, with an empty object.
        if (ops.isEmpty())
            continue;
        // Newest record first; a record without time counts no laps and comes last.
        std::sort(ops.begin(), ops.end(), [](const Latest &a, const Latest &b) { return a.ot > b.ot; });
        QString earliest;
        // The list runs from newest to oldest, so the last time assigned is the oldest one. It
        // bounds the query: with records at 12:00 and 10:00, the laps after 10:00 are read.
        for (const Latest &op : qAsConst(ops)) {
            if (!op.ot.isEmpty())
                earliest = op.ot;
        }
        qint64 sumMs = 0;
        int lapCount = 0;
        // A set, because a run has many laps but counts once.
        QSet<qint64> runs;
        int next = 0;
        auto settle = [&](Latest &op) {
            if (!op.ot.isEmpty()) {
                // Milliseconds are summed and divided only here, so no fraction is lost per lap:
                // 45600 + 45600 gives 91 s, while dividing each lap first would give 90.
                op.status.totalTime = int(sumMs / 1000);
                op.status.laps = lapCount;
                op.status.runs = runs.size();
            }
            car.opsStatus.insert(op.status.opId, op.status);
        };
        if (!earliest.isEmpty()) {
            laps.bindValue(QStringLiteral(":car"), car.carId);
            laps.bindValue(QStringLiteral(":ot"), earliest);
            if (laps.exec()) {
                while (laps.next()) {
                    const QString ts = laps.value(0).toString();
                    // Settling comes before the lap is added, since a lap at or before a record's
                    // time does not count for it. With records at 12:00 and 10:00 and laps at
                    // 13:00 and 11:00, the 11:00 lap settles the first record with 1 lap, is then
                    // added, and the second ends with 2. It is a loop because one lap can pass
                    // several records.
                    while (next < ops.size() && !ops.at(next).ot.isEmpty() && ts <= ops.at(next).ot)
                        settle(ops[next++]);
                    sumMs += laps.value(1).toLongLong();
                    ++lapCount;
                    runs.insert(laps.value(2).toLongLong());
                }
            }
        }
        // Settles what no lap has reached: the earliest record, whose laps are all those read,
        // others with no older lap in the result, and records without a time, whose totals are
        // left untouched.
        while (next < ops.size())
            settle(ops[next++]);
    }
    step("step 1 done ");

    // In SQL, joining text with NULL gives NULL, so ifnull falls back to the stored person_name
    // when no staff row matches and also when one part of the name is NULL. The left joins keep
    // records whose car, operation or person is no longer in its table.
    if (query.exec(QStringLiteral(
            "select maintainance.car_id,maintainance.operation_id,maintainance.remote_id,maintainance.id,num,"
            "cars.name as model,operation_time,operation_name,ifnull(p.last_name||' '||p.first_name||' '||"
            "p.mid_name,maintainance.person_name) as pname, comment,operation_state from maintainance "
            "left join cars on cars.id=maintainance.car_id left join service_operations on "
            "service_operations.id=maintainance.operation_id left join personal p on p.id=maintainance.person_id "
            "order by operation_time desc"))) {
        while (query.next()) {
            ServiceLogModel::ServiceLogItem item;
            item.carId = query.value(0).toInt();
            item.opId = query.value(1).toInt();
            bool isInt = false;
            const int remoteId = query.value(2).toInt(&isInt);
            // -1 stands for no id at the service; updateService stores the same value for such
            // records.
            item.remoteId = isInt ? remoteId : -1;
            item.id = query.value(3).toInt();
            item.carNum = query.value(4).toString();
            item.carModel = query.value(5).toString();
            item.opTime = GarageTime::fromStored(query.value(6).toString());
            item.opName = query.value(7).toString();
            item.personName = query.value(8).toString();
            item.comment = query.value(9).toString();
            item.state = query.value(10).toInt();
            log.append(item);
        }
    }
    step("step 2 done ");

    if (query.exec(QStringLiteral("SELECT * FROM service_reglament left join service_operations on "
                                  "service_reglament.operation_id=service_operations.id"))) {
        while (query.next()) {
            const QString model = query.value(QStringLiteral("model")).toString();
            // The result has one row per model and operation; the search gathers them into one
            // item per model, with the limits keyed by operation.
            auto row = std::find_if(schedule.begin(), schedule.end(),
                                    [&](const ServiceReglamentModel::ReglamentItem &r) { return r.carModel == model; });
            if (row == schedule.end()) {
                schedule.append(ServiceReglamentModel::ReglamentItem{model, {}});
                // append may move the list's storage, so the iterator is taken anew.
                row = schedule.end() - 1;
            }
            ServiceReglamentModel::OperationLimits cell;
            cell.opId = query.value(QStringLiteral("operation_id")).toInt();
            cell.opName = query.value(QStringLiteral("operation_name")).toString();
            cell.timeLimit = query.value(QStringLiteral("time_limit")).toInt();
            cell.runsLimit = query.value(QStringLiteral("runs_limit")).toInt();
            cell.lapsLimit = query.value(QStringLiteral("laps_limit")).toInt();
            row->limits.insert(cell.opId, cell);
        }
    }
    step("step 3 done ");

    if (query.exec(QStringLiteral("SELECT * FROM service_operations"))) {
        while (query.next())
            operations.insert(query.value(QStringLiteral("id")).toInt(),
                              query.value(QStringLiteral("operation_name")).toString());
    }

    QJsonArray pending;
    QJsonArray status;
    for (const MaintainanceModel::MaintainanceItem &car : cars) {
        QJsonObject ops;
        for (auto it = car.opsStatus.cbegin(); it != car.opsStatus.cend(); ++it) {
            ops.insert(QString::number(it.key()),
                       QJsonObject{{QStringLiteral("tt"), it->totalTime},
                                   {QStringLiteral("tl"), it->laps},
                                   {QStringLiteral("tr"), it->runs},
                                   {QStringLiteral("dt"), GarageTime::toServiceMinutes(it->opTime)}});
        }
        status.append(QJsonObject{{QStringLiteral("carId"), car.carId}, {QStringLiteral("opsStatus"), ops}});

        // Operation -1 is a complaint about the car. It is pending while its state is 0, whatever
        // the schedule says, and its comment is sent in place of an operation name.
        const auto complaint = car.opsStatus.constFind(-1);
        if (complaint != car.opsStatus.cend() && complaint->opId == -1 && complaint->state == 0)
            pending.append(pendingEntry(car, -1, complaint->comment, *complaint));

        for (const ServiceReglamentModel::ReglamentItem &row : schedule) {
            if (row.carModel != car.carModel)
                continue;
            for (const MaintainanceModel::OperationStatus &opStatus : car.opsStatus) {
                // An operation outside the model's schedule has no limits to check and adds
                // nothing.
                const auto cell = row.limits.constFind(opStatus.opId);
                if (cell == row.limits.cend())
                    continue;
                // A record in state 0 is due at once, one in another state only after a limit is
                // exceeded.
                if (opStatus.state != 0 && !overLimits(opStatus, *cell))
                    continue;
                pending.append(pendingEntry(car, cell->opId, cell->opName, opStatus));
            }
        }
    }
    step("step 4 done ");

    emit pluginSignal(module, QStringLiteral("update_pending_service"),
                      QJsonObject{{QStringLiteral("servicePendingList"), pending},
                                  {QStringLiteral("maintainanceStatus"), status}});
    emit garageStatsUpdated(cars, log, operations);
}

// One failing record undoes the whole batch. The archive event is then not sent, so the service is
// not told that records were taken over when they were not saved.
void GarageUpdater::updateService(const QJsonArray &serviceOps, const QJsonArray &personalList)
{
    QJsonArray idList;
    const bool stored = write(QStringLiteral("service records"), [&]() {
        for (const QJsonValue &value : serviceOps) {
            const QJsonObject op = value.toObject();
            QString name = op.value(QStringLiteral("operatorName")).toString();
            int personId = op.contains(QStringLiteral("operatorId")) ? op.value(QStringLiteral("operatorId")).toInt(-1) : -1;
            // The performer's code is the staff member's access code; no code names nobody.
            const QString code = op.value(QStringLiteral("serviceCode")).toString();
            if (!code.isEmpty()) {
                // The search goes on after a match, so the last person with this code wins. When
                // nobody has it, the name and id from the message stay.
                for (const QJsonValue &p : personalList) {
                    const QJsonObject person = p.toObject();
                    if (person.value(QStringLiteral("accessCode")).toString() == code) {
                        name = person.value(QStringLiteral("lastName")).toString() + QLatin1Char(' ')
                            + person.value(QStringLiteral("firstName")).toString() + QLatin1Char(' ')
                            + person.value(QStringLiteral("midName")).toString();
                        personId = person.value(QStringLiteral("id")).toInt(-1);
                    }
                }
            }

            const QJsonValue idValue = op.value(QStringLiteral("id"));
            // A missing or non-numeric id becomes -1, and so does a number with a fraction.
            const int remoteId = idValue.isDouble() ? idValue.toInt(-1) : -1;
            const QJsonValue localValue = op.value(QStringLiteral("localId"));
            const int localId = localValue.isDouble() ? localValue.toInt(-1) : -1;
            // reloadStats compares this text with lap times, so a zone mark or an offset must not
            // reach the table.
            const QString opTime = GarageTime::normalise(op.value(QStringLiteral("opDoneDateTime")).toString());

            // Shared by both statements so that they store the same values; each then binds the
            // one placeholder the other lacks, :key or :remote_id.
            auto bindCommon = [&](QSqlQuery &q) {
                q.bindValue(QStringLiteral(":car_id"), op.value(QStringLiteral("carId")).toInt(-1));
                q.bindValue(QStringLiteral(":operation_id"), op.value(QStringLiteral("opId")).toInt(-1));
                q.bindValue(QStringLiteral(":operation_time"), opTime);
                q.bindValue(QStringLiteral(":person_id"), personId);
                q.bindValue(QStringLiteral(":person_name"), name);
                q.bindValue(QStringLiteral(":comment"), op.value(QStringLiteral("comment")).toString());
            };

            // A record the service knows is matched by its id there; one it does not know yet
            // by the local id; -1 must never match every record the service has not seen.
            int changed = 0;
            if (remoteId >= 0 || localId >= 0) {
                QSqlQuery update(db);
                // State 1 ends the state 0 case in reloadStats, so a scheduled operation returns
                // to the pending list only when a limit is exceeded. The inserted text is one of
                // two fixed conditions; the values themselves are bound.
                update.prepare(QStringLiteral(
                    "UPDATE maintainance SET car_id=:car_id,operation_id=:operation_id,operation_time=:operation_time,"
                    "person_id=:person_id,person_name=:person_name,comment=:comment,operation_state=1 WHERE %1")
                                   .arg(remoteId >= 0 ? QStringLiteral("remote_id=:key") : QStringLiteral("id=:key")));
                bindCommon(update);
                update.bindValue(QStringLiteral(":key"), remoteId >= 0 ? remoteId : localId);
                if (!update.exec()) {
                    reportWrite(QStringLiteral("update of a service record failed: ") + update.lastError().text());
                    return false;
                }
                // SQLite counts matched rows even when their values stay the same, so a record
                // sent twice is not inserted again. With remoteId 57 and no such row, changed is 0
                // and the insert below stores it under 57.
                changed = update.numRowsAffected();
            }
            if (changed == 0) {
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral(
                    "INSERT INTO maintainance (remote_id,car_id,operation_id,operation_time,person_id,person_name,comment) "
                    "VALUES (:remote_id,:car_id,:operation_id,:operation_time,:person_id,:person_name,:comment)"));
                bindCommon(insert);
                insert.bindValue(QStringLiteral(":remote_id"), remoteId);
                if (!insert.exec()) {
                    reportWrite(QStringLiteral("insert of a service record failed: ") + insert.lastError().text());
                    return false;
                }
            }
            idList.append(idValue);
        }
        return true;
    });
    // The recount runs whether or not the records were stored, and its signals go out before the
    // archive event.
    reloadStats();
    if (stored)
        emit pluginSignal(module, QStringLiteral("remote_service_move_to_archive"),
                          QJsonObject{{QStringLiteral("idList"), idList}});
}

// id is the local row and remoteId is only passed on in the event. Removing a row that does not
// exist still succeeds, so the event is sent then too; after a failed removal only the recount
// runs.
void GarageUpdater::deleteOperation(int id, int remoteId)
{
    const bool deleted = write(QStringLiteral("service record removal"), [&]() {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM maintainance WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), id);
        return query.exec();
    });
    if (deleted)
        emit pluginSignal(module, QStringLiteral("remote_service_delete"),
                          QJsonObject{{QStringLiteral("remoteId"), remoteId}, {QStringLiteral("localId"), id}});
    reloadStats();
}
