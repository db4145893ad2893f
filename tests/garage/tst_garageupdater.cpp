// The maintenance computation on its own thread against a real main database.
#include "garageupdater.h"
#include "maindbfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Drives a GarageUpdater through its queued slots and compares what it emits with what it leaves
// in the main database. init() creates the database with three cars and two operations, and each
// test then writes the rows it needs before it goes through call(). That method queues the slot,
// waits until the updater has finished it, and returns the statistics and bus events gathered on
// the way as one Result. The rows must be in place before call(), because the recount works from
// the tables as they stand when the slot runs. cleanup() deletes the updater and then the database
// file, so no rows pass from one test to the next.
class TestGarageUpdater : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void recount_countsLapsSinceRecordAgainstLimits();
    void recount_complaintsAndCarsWithoutRecords();
    void recount_onlyLatestRecordCounts();
    void updateService_matchesByServiceIdThenLocalId();
    void updateService_performerByAccessCode();
    void updateService_lockedDatabaseGivesUpAndAnnouncesNothing();
    void deleteOperation_removesAndAnnounces();

private:
    // What one call() gathered. If the updater sends a payload or list more than once, pending,
    // cars and log keep the last one, while events keeps them all. With nothing sent the fields
    // stay empty, so pending.isEmpty() tells a recount that did not run from one that found
    // nothing due.
    struct Result
    {
        QJsonObject pending;                            // "update_pending_service" payload
        QList<MaintainanceModel::MaintainanceItem> cars;
        QList<ServiceLogModel::ServiceLogItem> log;
        QList<QPair<QString, QJsonObject>> events;      // every event, in order
    };
    // Invokes a slot of the updater (queued, as the garage tab does) and waits for the recount.
    Result call(const char *slot, QGenericArgument a = QGenericArgument(), QGenericArgument b = QGenericArgument());
    static QJsonObject statusOf(const QJsonObject &pending, int carId);

    // Owned by the test object: made in init() and deleted in cleanup(). It has to live on another
    // thread than the test, since the blocking queued call in call() would deadlock on the same
    // thread.
    GarageUpdater *updater = nullptr;
};

void TestGarageUpdater::init()
{
    QVERIFY(MainDb::create());
    // Two cars share a model and one has another, because service limits are stored by model. Car
    // 5 carries the number 12, so a test that expects "12" also shows that the number is reported
    // and not the id.
    QCOMPARE(MainDb::sqlite(QStringLiteral(
                 "INSERT INTO cars (id,num,name) VALUES (3,'3','Sodi'),(4,'4','Sodi'),(5,'12','Birel');"
                 "INSERT INTO service_operations (id,operation_name) VALUES (1,'Масло'),(2,'Цепь');")),
             QString());
    // Made last, so that the tables and the cars exist whenever the updater first looks at them.
    updater = new GarageUpdater;
}

void TestGarageUpdater::cleanup()
{
    // The updater goes before the file, so that the database is not removed under a connection it
    // may still hold. If init() stopped early the pointer is null, and deleting null does nothing.
    delete updater;
    updater = nullptr;
    QFile::remove(MainDb::file());
}

TestGarageUpdater::Result TestGarageUpdater::call(const char *slot, QGenericArgument a, QGenericArgument b)
{
    Result result;
    // Queued to this thread, in the order the updater sent them.
    QMetaObject::Connection statsConnection = connect(
        updater, &GarageUpdater::garageStatsUpdated, this,
        [&](const QList<MaintainanceModel::MaintainanceItem> &cars, const QList<ServiceLogModel::ServiceLogItem> &log) {
            result.cars = cars;
            result.log = log;
        });
    // With this as the context object the lambda runs on the test's thread, so result is written
    // by one thread alone and needs no lock.
    QMetaObject::Connection eventsConnection = connect(
        updater, &GarageUpdater::pluginSignal, this, [&](const QString &, const QString &event, const QJsonObject &data) {
            result.events.append({event, data});
            if (event == QLatin1String("update_pending_service"))
                result.pending = data;
        });
    // The slot is looked up by name at run time. An unknown name or arguments that do not fit its
    // signature make this false; nothing is queued then, and the caller gets an empty Result
    // rather than an error from here.
    const bool invoked = QMetaObject::invokeMethod(updater, slot, Qt::QueuedConnection, a, b);
    // The updater serves requests in order: once this returns, the slot above has finished and
    // everything it sent is queued here.
    if (invoked)
        QMetaObject::invokeMethod(updater, [] {}, Qt::BlockingQueuedConnection);
    // The blocking call above waits without delivering anything to this thread. The queued signals
    // reach the lambdas here, and without this line result would come back empty.
    QCoreApplication::processEvents();
    // Both lambdas refer to the local result. A connection left in place would write to a dead
    // object at the next signal.
    disconnect(statsConnection);
    disconnect(eventsConnection);
    return result;
}

// Finds the car in "maintainanceStatus" and returns its operations, keyed by operation id as text.
// A car that is not listed gives {"missing": true}, so that it cannot be mistaken for a listed car
// without operations, which gives an empty object.
QJsonObject TestGarageUpdater::statusOf(const QJsonObject &pending, int carId)
{
    for (const QJsonValue &v : pending.value(QStringLiteral("maintainanceStatus")).toArray()) {
        if (v.toObject().value(QStringLiteral("carId")).toInt() == carId)
            return v.toObject().value(QStringLiteral("opsStatus")).toObject();
    }
    return QJsonObject{{QStringLiteral("missing"), true}};
}

// Pins down which laps count towards a time limit and what happens exactly at the limit and just
// past it. time_limit is in seconds, while sum_sectors is in milliseconds.
void TestGarageUpdater::recount_countsLapsSinceRecordAgainstLimits()
{
    // Chain of car 3 done at 12:00 Moscow time on 1 May 2024, stored as UTC.
    QCOMPARE(MainDb::sqlite(QStringLiteral(
                 "INSERT INTO maintainance (id,car_id,operation_id,operation_time,operation_state) "
                 "VALUES (10,3,2,'2024-05-01T09:00:00.000',1);"
                 "INSERT INTO service_reglament (model,operation_id,time_limit) VALUES ('Sodi',2,600);"
                 "INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) VALUES "
                 "(1,1,3,'2024-05-01T08:59:59.000',90000),"   // before the record
                 "(2,2,3,'2024-05-01T09:10:00.000',250000),"
                 "(2,3,3,'2024-05-01T09:15:00.000',350000),"
                 "(2,4,3,'2024-05-01T09:16:00.000',0),"       // no sectors: not driven
                 "(3,5,4,'2024-05-01T09:20:00.000',999000);")), // another car
             QString());

    // Two laps count: 250000 + 350000 ms = 600 s, exactly the limit of 600, so the car is not due
    // yet. Had the lap before the record counted as well, the sum would be 690 s; the lap without
    // sectors would have made "tl" 3.
    Result r = call("reloadStats");
    QJsonObject op2 = statusOf(r.pending, 3).value(QStringLiteral("2")).toObject();
    QCOMPARE(op2.value(QStringLiteral("tt")).toInt(), 600);
    QCOMPARE(op2.value(QStringLiteral("tl")).toInt(), 2);
    QCOMPARE(op2.value(QStringLiteral("tr")).toInt(), 1);
    QCOMPARE(op2.value(QStringLiteral("dt")).toString(), QStringLiteral("2024-05-01T09:00"));
    QVERIFY(r.pending.value(QStringLiteral("servicePendingList")).toArray().isEmpty());
    // The local picture holds local time.
    QCOMPARE(r.cars.size(), 3);
    // Searched by id, so the test does not depend on the order of the cars in the list.
    const auto car3 = std::find_if(r.cars.cbegin(), r.cars.cend(), [](const auto &c) { return c.carId == 3; });
    // QVERIFY leaves the test on failure, so the end iterator is never dereferenced below.
    QVERIFY(car3 != r.cars.cend());
    QCOMPARE(car3->opsStatus.value(2).opTime, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime));

    // One more second of driving is over the limit.
    MainDb::sqlite(QStringLiteral("INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) "
                                  "VALUES (4,6,3,'2024-05-01T10:00:00.000',1000);"));
    // The sum is now 601 s against 600. Reaching the limit is allowed, and exceeding it puts the
    // operation on the pending list.
    r = call("reloadStats");
    const QJsonArray due = r.pending.value(QStringLiteral("servicePendingList")).toArray();
    QCOMPARE(due.size(), 1);
    const QJsonObject entry = due.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("carId")).toInt(), 3);
    QCOMPARE(entry.value(QStringLiteral("carNum")).toString(), QStringLiteral("3"));
    QCOMPARE(entry.value(QStringLiteral("carModel")).toString(), QStringLiteral("Sodi"));
    QCOMPARE(entry.value(QStringLiteral("opId")).toInt(), 2);
    QCOMPARE(entry.value(QStringLiteral("opName")).toString(), QStringLiteral("Цепь"));
    QCOMPARE(entry.value(QStringLiteral("opDateTime")).toString(), QStringLiteral("2024-05-01T09:00"));
    // The entry names the row the laps are counted from, here the record with id 10. A later
    // confirmation can use this id to find the same row.
    QCOMPARE(entry.value(QStringLiteral("localId")).toInt(), 10);
    QCOMPARE(statusOf(r.pending, 3).value(QStringLiteral("2")).toObject().value(QStringLiteral("tr")).toInt(), 2);
}

// Covers the two special cases of the recount: a complaint, stored under operation -1, and a car
// that has driven but has no record for a limited operation.
void TestGarageUpdater::recount_complaintsAndCarsWithoutRecords()
{
    MainDb::sqlite(QStringLiteral(
        "INSERT INTO maintainance (id,car_id,operation_id,operation_time,operation_state,comment) "
        "VALUES (20,5,-1,'2024-05-02T07:00:00.000',0,'Стучит');"
        "INSERT INTO service_reglament (model,operation_id,laps_limit) VALUES ('Sodi',1,1);"
        "INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) VALUES "
        "(1,1,4,'2024-05-02T08:00:00.000',60000),(1,2,4,'2024-05-02T08:01:00.000',60000);"));

    Result r = call("reloadStats");
    // Car 4 has driven past a limit of an operation it never had: never due.
    QCOMPARE(statusOf(r.pending, 4), QJsonObject());
    const QJsonArray due = r.pending.value(QStringLiteral("servicePendingList")).toArray();
    QCOMPARE(due.size(), 1);
    // Operation -1 has no row in service_operations, so its name in the list is the comment of the
    // record. No limit is set for this car's model either; the entry is there because the record
    // is open, with operation_state 0.
    QCOMPARE(due.at(0).toObject().value(QStringLiteral("opId")).toInt(), -1);
    QCOMPARE(due.at(0).toObject().value(QStringLiteral("opName")).toString(), QStringLiteral("Стучит"));
    QCOMPARE(due.at(0).toObject().value(QStringLiteral("localId")).toInt(), 20);
    QVERIFY(statusOf(r.pending, 5).contains(QStringLiteral("-1")));

    // Closing the complaint changes its state and keeps the row. It therefore leaves the pending
    // list but still shows up in the service log.
    MainDb::sqlite(QStringLiteral("UPDATE maintainance SET operation_state=1 WHERE id=20;"));
    r = call("reloadStats");
    QVERIFY(r.pending.value(QStringLiteral("servicePendingList")).toArray().isEmpty());
    // The service log lists the record with its car.
    QCOMPARE(r.log.size(), 1);
    QCOMPARE(r.log.at(0).carNum, QStringLiteral("12"));
    QCOMPARE(r.log.at(0).comment, QStringLiteral("Стучит"));
}

// Car 3 has two records of one operation, closed at 06:00 and open at 09:00, and laps at 07:00,
// 09:00 and 09:30. Counting from the older record would give three laps, and counting from the
// newer one inclusively would give two.
void TestGarageUpdater::recount_onlyLatestRecordCounts()
{
    MainDb::sqlite(QStringLiteral(
        "INSERT INTO maintainance (id,car_id,operation_id,operation_time,operation_state,comment) VALUES "
        "(30,3,1,'2024-05-01T06:00:00.000',1,'old'),(31,3,1,'2024-05-01T09:00:00.000',0,'new');"
        "INSERT INTO service_reglament (model,operation_id,laps_limit) VALUES ('Sodi',1,10);"
        "INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) VALUES "
        "(1,1,3,'2024-05-01T07:00:00.000',60000),(1,2,3,'2024-05-01T09:00:00.000',60000),"
        "(1,3,3,'2024-05-01T09:30:00.000',60000);"));
    const Result r = call("reloadStats");
    const QJsonObject op1 = statusOf(r.pending, 3).value(QStringLiteral("1")).toObject();
    // Laps from the latest record's time on, not at it.
    QCOMPARE(op1.value(QStringLiteral("tl")).toInt(), 1);
    // The latest record is open: due within its limits.
    const QJsonArray due = r.pending.value(QStringLiteral("servicePendingList")).toArray();
    QCOMPARE(due.size(), 1);
    // One lap against a limit of ten is far from due, so the open state alone brings the entry
    // here. Its id is that of the newer record, 31.
    QCOMPARE(due.at(0).toObject().value(QStringLiteral("localId")).toInt(), 31);
}

// Walks one database through the ways an incoming record finds its row: unknown service id, known
// service id, no id at all, and local id. The steps build on each other, so their order matters
// for the row count checked on the way.
void TestGarageUpdater::updateService_matchesByServiceIdThenLocalId()
{
    // Two records the online service has never seen.
    MainDb::sqlite(QStringLiteral(
        "INSERT INTO maintainance (id,car_id,operation_id,operation_time,comment,operation_state) VALUES "
        "(1,3,1,'2024-05-01T06:00:00.000','a',0),(2,4,1,'2024-05-01T06:00:00.000','b',0);"));
    const QJsonObject withId{{"id", 77}, {"carId", 5}, {"opId", 2}, {"opDoneDateTime", "2024-05-03T10:00:00Z"},
                             {"comment", "done"}, {"operatorName", "Сидоров"}};
    Result r = call("updateService", Q_ARG(QJsonArray, QJsonArray{withId}), Q_ARG(QJsonArray, QJsonArray{}));
    // Id 77 is unknown, so a row is added. The time loses its Z and gains milliseconds, the state
    // becomes 1, and with an empty staff list the name is taken from "operatorName".
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT car_id||'|'||operation_id||'|'||operation_time||'|'||operation_state"
                                           "||'|'||person_name FROM maintainance WHERE remote_id=77;")),
             QStringLiteral("5|2|2024-05-03T10:00:00.000|1|Сидоров"));
    // last() also pins the order: the answer to the service closes the call, after any other event
    // it caused. The list holds service ids, not local ones.
    QCOMPARE(r.events.last().first, QStringLiteral("remote_service_move_to_archive"));
    QCOMPARE(r.events.last().second.value(QStringLiteral("idList")).toArray(), QJsonArray{77});

    // The same id again updates that row.
    QJsonObject again = withId;
    again.insert(QStringLiteral("comment"), QStringLiteral("done twice"));
    call("updateService", Q_ARG(QJsonArray, QJsonArray{again}), Q_ARG(QJsonArray, QJsonArray{}));
    // The count shows that no second row was made. max() merely lets the comment of that one row
    // stand beside the count in a single query.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*)||'|'||max(comment) FROM maintainance WHERE remote_id=77;")),
             QStringLiteral("1|done twice"));

    // No id at all: a new row, the two unsynchronised rows stay as they were.
    const QJsonObject noId{{"carId", 3}, {"opId", 2}, {"opDoneDateTime", "2024-05-04T10:00:00Z"}, {"comment", "c"}};
    call("updateService", Q_ARG(QJsonArray, QJsonArray{noId}), Q_ARG(QJsonArray, QJsonArray{}));
    // Rows 1 and 2 were stored without a service id. If a missing id matched such rows, an
    // unrelated record would overwrite them.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT id||'|'||car_id||'|'||comment||'|'||operation_state FROM maintainance "
                                           "WHERE id IN (1,2) ORDER BY id;")),
             QStringLiteral("1|3|a|0\n2|4|b|0"));
    // The two local rows, the one for id 77 and the new one make four.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM maintainance;")), QStringLiteral("4"));

    // A record confirmed in the garage itself names its local id.
    const QJsonObject local{{"id", -2}, {"localId", 2}, {"carId", 4}, {"opId", 1},
                            {"opDoneDateTime", "2024-05-05T10:00:00.000"}, {"comment", "b ok"}};
    // No row carries the service id -2, so "localId" decides, and row 2 is updated in place. Row 1
    // has the same operation and time and must keep its comment.
    call("updateService", Q_ARG(QJsonArray, QJsonArray{local}), Q_ARG(QJsonArray, QJsonArray{}));
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT comment||'|'||operation_state FROM maintainance WHERE id=2;")),
             QStringLiteral("b ok|1"));
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT comment FROM maintainance WHERE id=1;")), QStringLiteral("a"));

    // An empty list still commits, recounts and answers an empty list.
    r = call("updateService", Q_ARG(QJsonArray, QJsonArray{}), Q_ARG(QJsonArray, QJsonArray{}));
    QCOMPARE(r.events.last().first, QStringLiteral("remote_service_move_to_archive"));
    QCOMPARE(r.events.last().second.value(QStringLiteral("idList")).toArray(), QJsonArray{});
}

// The performer is looked up in the staff list by comparing "serviceCode" with "accessCode". The
// operator's id 12 occurs nowhere in the list, so the stored person_id shows which source was
// used.
void TestGarageUpdater::updateService_performerByAccessCode()
{
    const QJsonArray staff{QJsonObject{{"id", 4}, {"lastName", "Петров"}, {"firstName", "Иван"},
                                       {"midName", "Сергеевич"}, {"accessCode", "7781"}},
                           QJsonObject{{"id", 6}, {"lastName", "Без"}, {"firstName", "Кода"},
                                       {"midName", ""}, {"accessCode", ""}}};
    const QJsonObject op{{"id", 90}, {"carId", 3}, {"opId", 1}, {"opDoneDateTime", "2024-05-03T10:00:00Z"},
                         {"operatorName", "from service"}, {"operatorId", 12}, {"serviceCode", "7781"}};
    call("updateService", Q_ARG(QJsonArray, QJsonArray{op}), Q_ARG(QJsonArray, staff));
    // The match replaces both operator fields: id 4 instead of 12, and a name joined as last,
    // first and middle name with single spaces.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT person_id||'|'||person_name FROM maintainance WHERE remote_id=90;")),
             QStringLiteral("4|Петров Иван Сергеевич"));

    // An empty code names nobody, not the staff member without a code.
    QJsonObject noCode = op;
    noCode.insert(QStringLiteral("id"), 91);
    noCode.insert(QStringLiteral("serviceCode"), QString());
    call("updateService", Q_ARG(QJsonArray, QJsonArray{noCode}), Q_ARG(QJsonArray, staff));
    // Without a code the operator fields of the record itself are stored. Comparing two empty
    // codes as equal would have given person 6 here.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT person_id||'|'||person_name FROM maintainance WHERE remote_id=91;")),
             QStringLiteral("12|from service"));
}

void TestGarageUpdater::updateService_lockedDatabaseGivesUpAndAnnouncesNothing()
{
    // Declared outside the block, so that the result outlives the lock. The lock is released at
    // the closing brace, before the table is read again.
    Result r;
    {
        MainDb::WriteLockHolder lock;
        QVERIFY(lock.locked());
        const QJsonObject op{{"id", 55}, {"carId", 3}, {"opId", 1}, {"opDoneDateTime", "2024-05-03T10:00:00Z"}};
        // Waits until the updater gives up on the locked database. Its own wait has to end by
        // itself, because the lock is held until this call returns.
        r = call("updateService", Q_ARG(QJsonArray, QJsonArray{op}), Q_ARG(QJsonArray, QJsonArray{}));
    }
    QVERIFY(!r.pending.isEmpty()); // the recount still ran
    for (const auto &e : r.events)
        QVERIFY2(e.first != QLatin1String("remote_service_move_to_archive"), "a failed write was announced");
    // Read after the lock is gone: the record was dropped and not written late.
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM maintainance;")), QStringLiteral("0"));
}

void TestGarageUpdater::deleteOperation_removesAndAnnounces()
{
    MainDb::sqlite(QStringLiteral("INSERT INTO maintainance (id,car_id,operation_id,remote_id) VALUES (8,3,1,800);"));
    Result r = call("deleteOperation", Q_ARG(int, 8), Q_ARG(int, 800));
    QCOMPARE(MainDb::sqlite(QStringLiteral("SELECT count(*) FROM maintainance;")), QStringLiteral("0"));
    // first() pins the order: the deletion is announced before any other event of the call.
    QCOMPARE(r.events.first().first, QStringLiteral("remote_service_delete"));
    QCOMPARE(r.events.first().second, (QJsonObject{{"remoteId", 800}, {"localId", 8}}));
    // A record that is not there is still reported to the service.
    r = call("deleteOperation", Q_ARG(int, 9), Q_ARG(int, -1));
    // The remote id is passed on as given, here -1, together with a local id that has no row.
    QCOMPARE(r.events.first().second, (QJsonObject{{"remoteId", -1}, {"localId", 9}}));
}

// The class uses Q_OBJECT inside a .cpp file, so its generated code has to be included below.
QTEST_MAIN(TestGarageUpdater)
#include "tst_garageupdater.moc"
