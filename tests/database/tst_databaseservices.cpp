// The plug-in's bus services, with the plug-in object in its own thread as in the host.
// Requests come from a requester object (as from another plug-in); files are checked with
// sqlite3 and jq.
#include "dbread.h"
#include "dbschema.h"
#include "dbtestutil.h"
#include "lapvaneclock.h"
#include "lapvanedatabaseplugin.h"
#include "lapvanepaths.h"
#include "personaltablemodel.h"
#include "smalldisk.h"
#include "syslogwriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

using namespace DbTest;

namespace {

// One signal as it arrived. The payload is kept whole so that a test can compare it with the exact
// object it expects.
struct Event
{
    QString module;
    QString event;
    QJsonObject payload;
};

// Stands for another plug-in: sends through its signal and takes direct answers in its slot.
class Requester : public QObject
{
    Q_OBJECT
public:
    // Arrival order is kept, and some tests compare it. start() connects nothing to the pluginSlot
    // of m_requester, so whatever shows up in its list was delivered to it directly by the
    // plug-in, while the list of m_bus holds what went out through the plug-in's signal.
    QList<Event> got;
    // Kept apart from got because these answers carry no module or event name; change_password
    // replies this way.
    QList<QJsonObject> answers;
    // Returns a copy, empty when the event did not come. Calling first() or last() on an empty
    // list is not allowed, so check the size before using either.
    QList<Event> named(const QString &event) const
    {
        QList<Event> list;
        for (const Event &e : got)
            if (e.event == event)
                list << e;
        return list;
    }
Q_SIGNALS:
    void pluginSignal(QString module, QString event, QJsonObject jsonData);
public Q_SLOTS:
    void pluginSlot(QString module, QString event, QJsonObject jsonData) { got << Event{module, event, jsonData}; }
    // start() does not connect this slot, and this class is local to the test, so the plug-in can
    // reach it only through the meta-object, by name. Renaming it or changing its parameter would
    // leave answers empty.
    void requestAnswer(QJsonObject answer) { answers << answer; }
};

// Gives bare file names in name order, which the rename tests rely on as the order of the edits. A
// missing folder, or a plain file in its place, gives an empty list, so an empty result alone does
// not show that the folder exists.
QStringList outbox(const QString &pattern)
{
    return QDir(LapvanePaths::dbJournalsDir()).entryList({pattern}, QDir::Files, QDir::Name);
}

// Well formed, with both braces. The bad-guid rows are derived from it by adding a tail or cutting
// off the first character.
const QString runGuid = QStringLiteral("{6f1c2a4e-0b7d-4c55-9a3e-2f8d1b6c7e90}");

} // namespace

// The usual course of a test is to let a short-lived plug-in object create the tables, insert rows
// with sqlite3, fix the clock if times matter, call start(), send requests, call settle() and then
// compare. init() and cleanup() run around each test and each data row, so no row sees the
// database or objects of another.
class TestDatabaseServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readCarsList_answeredToRequesterOnly();
    void updateCars_setsAvailability_journalsEveryKart_broadcasts();
    void reload_givesGuidsToOldKarts_andJournalsTwice();
    void carsJournal_unwritable_keepsMarks_announcesNothing();
    void carEdits_reachEveryoneWhenSettingsClose();

    void runsArchive_default_newest1500_raceNames();
    // QtTest pairs a slot ending in _data with the test of the same name and runs that test once
    // per row, so the two names have to change together.
    void runsArchive_limitHoursAndRange_data();
    void runsArchive_limitHoursAndRange();
    void topResults_windowsMinimalTimeAndRecord();
    void topResults_windowBounds_data();
    void topResults_windowBounds();
    void loadComplete_sendsParamsTopResultsAndStaff();

    void login_data();
    void login();
    void login_fileNotRead_saysWhyNotWrongPassword_data();
    void login_fileNotRead_saysWhyNotWrongPassword();
    void changePassword_wrongOldKeepsIt_rightOneChangesIt();
    void staff_insertSendsNewId_updateAndRemove();
    void staff_failedInsert_announcesNothing();

    void penalty_mergedByType_appendedOtherwise();
    void penalty_unknownRun_changesNothing();
    void rename_eachEditItsOwnDocument_andAnnounced();
    void rename_noMatchingRun_noDocumentNoEvent();
    void runEdit_badGuid_storedButNoDocument_data();
    void runEdit_badGuid_storedButNoDocument();
    void resultsName_withApostrophe_storedAndJournalled();
    void resultsData_withoutName_changesNothing();
    void outbox_fullDiskToldOnceUntilWrittenAgain();
    void fileTrouble_ofOtherPluginsGoesToSystemLog_data();
    void fileTrouble_ofOtherPluginsGoesToSystemLog();

private:
    // Call it after the rows, settings and clock are in place, because the plug-in already reads
    // and acts on the database while starting.
    void start();
    // Returns before the request has been handled; compare nothing until settle() or another wait
    // has passed.
    void send(const QString &event, const QJsonObject &payload = QJsonObject());
    // Waits until the plug-in's thread has handled everything sent so far.
    void settle();

    // Owned by the test and null outside start() and cleanup(), so deleting it is harmless in a
    // test that did not get as far as start().
    LapvaneDatabasePlugin *m_plugin = nullptr;
    Requester *m_requester = nullptr;
    Requester *m_bus = nullptr;   // receives what the plug-in emits on the bus
};

// The expected values are written in UTC while the code under test works in local time. With the
// zone pinned the two agree on any machine.
void TestDatabaseServices::initTestCase()
{
    // Day, week and month windows follow local time; pin it.
    qputenv("TZ", "UTC");
    // The C library reads TZ again only when told to; without this call a zone it has already
    // loaded could stay in use.
    tzset();
}

// Runs before each data row as well, so a fixed time or database from an earlier row cannot decide
// the result of the next.
void TestDatabaseServices::init()
{
    LapvaneClock::reset();
    resetUserData();
}

// QtTest calls this after a failed comparison too, so tests can leave early without deleting
// anything. The plug-in goes first, while the two objects it talks to still exist.
void TestDatabaseServices::cleanup()
{
    delete m_plugin;
    m_plugin = nullptr;
    delete m_requester;
    m_requester = nullptr;
    delete m_bus;
    m_bus = nullptr;
    LapvaneClock::reset();
}

// The connections are made after the constructor returns, so a signal emitted inside the
// constructor would not be recorded. The final settle() lets start-up work finish, and tests can
// look at the database straight after this call.
void TestDatabaseServices::start()
{
    m_plugin = new LapvaneDatabasePlugin;
    m_requester = new Requester;
    m_bus = new Requester;
    // The connection makes m_requester the sender of each request, which is how the plug-in can
    // tell whom to answer. A call through invokeMethod has no such sender.
    connect(m_requester, &Requester::pluginSignal, m_plugin, &LapvaneDatabasePlugin::pluginSlot);
    connect(m_plugin, &LapvaneDatabasePlugin::pluginSignal, m_bus, &Requester::pluginSlot);
    settle();
}

void TestDatabaseServices::send(const QString &event, const QJsonObject &payload)
{
    // The module name given here comes back in the system log text that the last test looks for.
    Q_EMIT m_requester->pluginSignal(QStringLiteral("test_plugin"), event, payload);
}

// The plug-in's thread takes queued calls in the order they were posted. A marker call posted now
// therefore runs after the requests sent before it, and once it has run their database work is
// done.
void TestDatabaseServices::settle()
{
    bool done = false;
    QMetaObject::invokeMethod(m_plugin, [&done] { done = true; }, Qt::QueuedConnection);
    // A failed QVERIFY leaves only this helper. The calling test goes on to its next line,
    // although it is already counted as failed.
    QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    // Replies from the other thread are still queued for this one when the marker has run. The
    // first pass delivers them, and the second takes whatever that delivery posted in turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Cars list.

void TestDatabaseServices::readCarsList_answeredToRequesterOnly()
{
    QVERIFY(LapvanePaths::ensureDir(LapvanePaths::dbDir()));
    {
        // The object is deleted again before sqlite3 writes, so the rows are put in while no
        // plug-in is running and the one made by start() finds them as existing data.
        auto *p = new LapvaneDatabasePlugin; // makes the file
        delete p;
    }
    // Both karts have an identifier and a car_update of 0, so starting has nothing to fill in and
    // nothing to journal.
    sqlite(mainDbFile(), "INSERT INTO cars (name,num,transponder_id,car_guid,car_update,available_for_runs) "
                         "VALUES ('Sodi','7',1001,'{g1}',0,1),('Mini','8',1002,'{g2}',0,0);");
    start();
    send("read_cars_list");
    settle();
    // The answer must reach the asker and stay off the bus, so both lists are checked.
    QCOMPARE(m_requester->named("cars_list_changed").size(), 1);
    QVERIFY(m_bus->named("cars_list_changed").isEmpty());
    const Event e = m_requester->named("cars_list_changed").first();
    QCOMPARE(e.module, QStringLiteral("database_plugin"));
    // The default is the opposite of the expected value, so a missing key fails here instead of
    // passing as false.
    QCOMPARE(e.payload.value("noStatsUpdate").toBool(true), false);
    QVERIFY(!e.payload.contains("opRequest"));
    const QJsonArray cars = e.payload.value("cars").toArray();
    QCOMPARE(cars.size(), 2);
    // The whole object is compared, so an added key fails as well. The number of the kart is text
    // while its transponder is numeric, and car_update is not passed on.
    QCOMPARE(cars.at(1).toObject(), (QJsonObject{{"id", 2}, {"num", "8"}, {"name", "Mini"}, {"transponderId", 1002},
                                                 {"car_guid", "{g2}"}, {"available_for_runs", false}}));
    // Nothing was marked as changed, so no journal was written.
    QVERIFY(outbox("*.dbwrite").isEmpty());

    // Without a requester (a direct call) the list goes to everybody.
    QMetaObject::invokeMethod(m_plugin, "pluginSlot", Qt::QueuedConnection, Q_ARG(QString, "x"),
                              Q_ARG(QString, "read_cars_list"), Q_ARG(QJsonObject, QJsonObject()));
    settle();
    QCOMPARE(m_bus->named("cars_list_changed").size(), 1);
}

// The command names two of three karts. Only those two may change, but the journal lists all
// three, and the new list goes to the bus instead of to the requester.
void TestDatabaseServices::updateCars_setsAvailability_journalsEveryKart_broadcasts()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // Ids start at 3 so that an id cannot be confused with a position in the list: kart 3 is at
    // index 0 of the payload checked below.
    sqlite(mainDbFile(), "INSERT INTO cars (id,name,num,car_guid,car_update) VALUES "
                         "(3,'Sodi','3','{a}',0),(4,'Sodi','4','{b}',0),(5,'Mini','5','{c}',0);");
    start();
    // Starting wrote no journal, so the single document found further down comes from the command.
    QVERIFY(outbox("*.dbwrite").isEmpty());
    send("update_cars", {{"carsIdsList", QJsonArray{3, 5}}, {"command", "set_availability"}, {"available", 0},
                         {"requestSrc", "ui"}});
    settle();
    // Karts 3 and 5 are switched off and 4 keeps its default of 1. The last column is back to 0
    // for all of them because the change has been written to the outbox.
    QCOMPARE(sqliteLines(mainDbFile(), "SELECT id||'|'||available_for_runs||'|'||car_update FROM cars ORDER BY id;"),
             (QStringList{"3|0|0", "4|1|0", "5|0|0"}));

    const QStringList docs = outbox("cars_*.dbwrite");
    QCOMPARE(docs.size(), 1);
    QVERIFY(QRegularExpression("^cars_\\{[0-9a-f-]{36}\\}\\.dbwrite$").match(docs.first()).hasMatch());
    const QString doc = LapvanePaths::dbJournalsDir() + "/" + docs.first();
    // Kart 4 is in the document although it was not touched: the journal is a full list, not a
    // list of differences.
    QCOMPARE(jq(doc, "[.[] | \"\\(.id):\\(.available_for_runs)\"] | join(\",\")"), QStringLiteral("3:0,4:1,5:0"));
    // jq sorts the keys, so this checks which fields are written and not their order in the file.
    QCOMPARE(jq(doc, ".[0] | keys | join(\",\")"),
             QStringLiteral("available_for_runs,car_guid,car_update,id,name,num,transponder_id"));

    // This is the reverse of read_cars_list, where the requester gets the list and the bus stays
    // silent.
    QCOMPARE(m_bus->named("cars_list_changed").size(), 1);
    QVERIFY(m_requester->named("cars_list_changed").isEmpty());
    const QJsonObject payload = m_bus->named("cars_list_changed").first().payload;
    // True after a change of availability, false when the list is merely read. The requestSrc of
    // the command comes back as opRequest.
    QCOMPARE(payload.value("noStatsUpdate").toBool(), true);
    QCOMPARE(payload.value("opRequest").toString(), QStringLiteral("ui"));
    QCOMPARE(payload.value("cars").toArray().at(0).toObject().value("available_for_runs").toBool(true), false);

    // Another command does nothing.
    send("update_cars", {{"carsIdsList", QJsonArray{4}}, {"command", "other"}, {"available", 0}});
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT available_for_runs FROM cars WHERE id=4;"), QStringLiteral("1"));
    // Still the one broadcast from before, so the unknown command announced nothing.
    QCOMPARE(m_bus->named("cars_list_changed").size(), 1);
}

// The old table lacks the identifier, mark and availability columns. Starting adds what is needed,
// gives both karts an identifier, journals them and clears the marks, without any request being
// sent.
void TestDatabaseServices::reload_givesGuidsToOldKarts_andJournalsTwice()
{
    // An older cars table: the karts get their identifiers at the first reload.
    sqlite(mainDbFile(), "CREATE TABLE cars(id INTEGER PRIMARY KEY AUTOINCREMENT,name TEXT DEFAULT '',num TEXT DEFAULT '',"
                         "transponder_id INTEGER DEFAULT -1); INSERT INTO cars (name,num) VALUES ('Sodi','1'),('Sodi','2');");
    start();
    const QStringList guids = sqliteLines(mainDbFile(), "SELECT car_guid FROM cars ORDER BY id;");
    QCOMPARE(guids.size(), 2);
    for (const QString &g : guids)
        QVERIFY2(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(g).hasMatch(), qPrintable(g));
    QCOMPARE(sqlite(mainDbFile(), "SELECT group_concat(car_update) FROM cars;"), QStringLiteral("0,0"));
    const QStringList docs = outbox("cars_*.dbwrite");
    QCOMPARE(docs.size(), 1);
    const QString doc = LapvanePaths::dbJournalsDir() + "/" + docs.first();
    // One document holds the list twice, first as it was found and then with the identifiers
    // filled in. Two karts therefore give four entries: 1 and 2 with nothing after the sign, then
    // 1 and 2 with their new values.
    QCOMPARE(jq(doc, "[.[] | \"\\(.id)=\\(.car_guid)\"] | join(\",\")"),
             QStringLiteral("1=,2=,1=%1,2=%2").arg(guids[0], guids[1]));
}

// The mark in car_update may be cleared only after the journal is on disk. Otherwise a failed
// write would lose the change, as nothing would show that it still has to go out.
void TestDatabaseServices::carsJournal_unwritable_keepsMarks_announcesNothing()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // "dbjournals" taken by a plain file: no document can be written there.
    QDir(LapvanePaths::dbJournalsDir()).removeRecursively();
    // A file in place of the folder makes writing fail for any user, while removed permissions
    // would not stop a test run as root.
    QFile blocker(LapvanePaths::dbJournalsDir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A mark of 1 stands for a change not yet journalled, so starting has something to write and
    // runs into the blocked folder.
    sqlite(mainDbFile(), "INSERT INTO cars (name,num,car_guid,car_update) VALUES ('Sodi','1','{a}',1);");
    start();
    QCOMPARE(sqlite(mainDbFile(), "SELECT car_update FROM cars;"), QStringLiteral("1"));

    // invokeMethod returns false when no method of this name can be called this way, so QVERIFY
    // catches a rename. It says nothing about how the call ended, which the lines after settle()
    // check.
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "resendAllCarsToRemote", Qt::QueuedConnection));
    settle();
    // An announcement here would send listeners to a document that does not exist.
    QVERIFY(m_bus->named("push_cars_to_remote").isEmpty());
    QCOMPARE(sqlite(mainDbFile(), "SELECT car_update FROM cars;"), QStringLiteral("1"));

    // Once the folder is usable the same change goes out and the marks are cleared.
    QFile::remove(LapvanePaths::dbJournalsDir());
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "resendAllCarsToRemote", Qt::QueuedConnection));
    settle();
    QCOMPARE(m_bus->named("push_cars_to_remote").size(), 1);
    QCOMPARE(sqlite(mainDbFile(), "SELECT car_update FROM cars;"), QStringLiteral("0"));
    const QStringList docs = outbox("cars_*.dbwrite");
    QCOMPARE(docs.size(), 1);
    const QString doc = LapvanePaths::dbJournalsDir() + "/" + docs.first();
    // A full resend writes an object with op and list, unlike the bare array that update_cars and
    // the start-up reload write.
    QCOMPARE(jq(doc, ".op"), QStringLiteral("rewrite_all"));
    QCOMPARE(jq(doc, ".list[0].name"), QStringLiteral("Sodi"));
}

// Edits made in the settings dialog go to the table at once but reach other plug-ins together when
// settings_closed arrives. Removing a kart is announced without waiting for that.
void TestDatabaseServices::carEdits_reachEveryoneWhenSettingsClose()
{
    start();
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "addCar", Qt::QueuedConnection));
    settle();
    // A new kart starts marked as changed and already has an identifier: 36 characters plus two
    // braces make the 38.
    QCOMPARE(sqlite(mainDbFile(), "SELECT id||'|'||transponder_id||'|'||car_update||'|'||length(car_guid) FROM cars;"),
             QStringLiteral("1|0|1|38"));
    CarItem ci;
    ci.id = 1;
    ci.num = "12";
    // The apostrophe has to arrive in the table as part of the name and not end the SQL text.
    ci.name = "O'Kart";
    ci.transponderId = 777;
    ci.availableForRuns = false;
    QVERIFY(QMetaObject::invokeMethod(m_plugin, "updateCarsDb", Qt::QueuedConnection, Q_ARG(CarItem, ci)));
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT num||'|'||name||'|'||transponder_id||'|'||available_for_runs FROM cars;"),
             QStringLiteral("12|O'Kart|777|0"));
    // Not sent before the dialog closes.
    send("read_cars_list");
    settle();
    // The row is already in the table, as the query above shows, yet the answer is empty. The
    // request is served from the list the plug-in keeps, which has not been refreshed yet.
    QCOMPARE(m_requester->named("cars_list_changed").first().payload.value("cars").toArray().size(), 0);
    QVERIFY(m_bus->named("cars_list_changed").isEmpty());

    send("settings_closed");
    settle();
    QCOMPARE(m_bus->named("cars_list_changed").size(), 1);
    const QJsonObject payload = m_bus->named("cars_list_changed").first().payload;
    QCOMPARE(payload.value("opRequest").toString(), QStringLiteral("ui"));
    QCOMPARE(payload.value("cars").toArray().at(0).toObject().value("num").toString(), QStringLiteral("12"));
    // Nothing was edited since the last close, so the second one must not send the list again.
    send("settings_closed");
    settle();
    QCOMPARE(m_bus->named("cars_list_changed").size(), 1);

    QVERIFY(QMetaObject::invokeMethod(m_plugin, "removeCar", Qt::QueuedConnection, Q_ARG(int, 1)));
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM cars;"), QStringLiteral("0"));
    // The count goes from 1 to 2 with no settings_closed in between.
    QCOMPARE(m_bus->named("cars_list_changed").size(), 2);
    QCOMPARE(m_bus->named("cars_list_changed").last().payload.value("cars").toArray().size(), 0);
}

// Runs archive and records.

void TestDatabaseServices::runsArchive_default_newest1500_raceNames()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // One recursive statement makes 1600 runs whose ids equal i. The minute is i % 60, so start
    // times repeat and do not follow the ids, which shows that the newest runs are picked by id.
    sqlite(mainDbFile(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1600) "
                         "INSERT INTO runs (start,name,run_guid,duration,competitors_count,best_lap_time) "
                         "SELECT printf('2024-01-01T10:%02d:00.000', i % 60),'Run '||i,'g'||i,600000,8,41000 FROM n;"
                         "UPDATE runs SET race_name='Cup' WHERE id=1600;");
    start();
    send("reload_runs_archive");
    settle();
    QCOMPARE(m_requester->named("runs_archive_list").size(), 1);
    QVERIFY(m_bus->named("runs_archive_list").isEmpty());
    const QJsonArray runs = m_requester->named("runs_archive_list").first().payload.value("runs").toArray();
    // Of 1600 runs the 1500 with the highest ids are sent, highest first: from 1600 down to 1600 -
    // 1500 + 1 = 101.
    QCOMPARE(runs.size(), 1500);
    const QJsonObject first = runs.first().toObject();
    QCOMPARE(first.value("id").toInt(), 1600);
    // The race name is joined on only where there is one. Run 1599 has none and keeps its plain
    // name.
    QCOMPARE(first.value("runName").toString(), QStringLiteral("Run 1600 - Cup"));
    QCOMPARE(runs.at(1).toObject().value("runName").toString(), QStringLiteral("Run 1599"));
    QCOMPARE(runs.last().toObject().value("id").toInt(), 101);
    QCOMPARE(first.value("runGuid").toString(), QStringLiteral("g1600"));
    QCOMPARE(first.value("runDuration").toInt(), 600000);
    QCOMPARE(first.value("runCompetitorsCount").toInt(), 8);
    QCOMPARE(first.value("runBestLapTime").toInt(), 41000);
    // Run 1600 starts at minute 1600 % 60 = 40, hence 10:40. Stored times are taken as UTC and
    // sent as local time.
    const QDateTime utc(QDate(2024, 1, 1), QTime(10, 40), Qt::UTC);
    QCOMPARE(first.value("runStart").toString(), utc.toLocalTime().toString("yyyy-MM-ddThh:mm:ss.zzz"));
}

// The expected names are in the order of the answer, newest start first. The run of yesterday noon
// lies exactly on the 24-hour limit and exactly on the end of the range, and in both cases it
// belongs to the result.
void TestDatabaseServices::runsArchive_limitHoursAndRange_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QStringList>("names");
    // Now is 2024-03-10 12:00 UTC.
    QTest::newRow("limitHours 24") << QJsonObject{{"limitHours", 24}} << QStringList{"today", "yesterday noon"};
    // Two hours before 12:00 is 10:00, so the run at 11:00 is the only one left.
    QTest::newRow("limitHours 2") << QJsonObject{{"limitHours", 2}} << QStringList{"today"};
    // A fraction is not rounded to 1 or 2 hours: the request is treated as one for 24 hours, which
    // is why yesterday noon comes back.
    QTest::newRow("limitHours not whole: 24") << QJsonObject{{"limitHours", 1.5}} << QStringList{"today", "yesterday noon"};
    // By id the order would be last week (4) before yesterday noon (1). The expected order is the
    // other way round, so a range is sorted by start time.
    QTest::newRow("range") << QJsonObject{{"dtStart", "2024-03-01T00:00:00.000Z"}, {"dtEnd", "2024-03-09T12:00:00.000Z"}}
                           << QStringList{"yesterday noon", "last week"};
    QTest::newRow("range wins over limitHours")
        << QJsonObject{{"limitHours", 1}, {"dtStart", "2024-03-02T00:00:00Z"}, {"dtEnd", "2024-03-04T00:00:00Z"}}
        << QStringList{"last week"};
    // Half a range counts as none and gives the default list, with the old run in it.
    QTest::newRow("dtStart alone ignored") << QJsonObject{{"dtStart", "2024-03-09T00:00:00Z"}}
                                           << QStringList{"today", "yesterday noon", "last week", "old"};
    // With both ends present but one unreadable the answer is an empty list and not the default
    // one, so a mistyped date cannot look like a full result.
    QTest::newRow("unreadable range: empty") << QJsonObject{{"dtStart", "soon"}, {"dtEnd", "2024-03-09T00:00:00Z"}}
                                             << QStringList{};
}

void TestDatabaseServices::runsArchive_limitHoursAndRange()
{
    QFETCH(QJsonObject, request);
    QFETCH(QStringList, names);
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // Ids do not follow start times, so the order shows which query ran.
    sqlite(mainDbFile(), "INSERT INTO runs (start,name) VALUES ('2024-03-09T12:00:00.000','yesterday noon'),"
                         "('2023-01-01T00:00:00.000','old'),('2024-03-10T11:00:00.000','today'),"
                         "('2024-03-03T09:00:00.000','last week');");
    // Fixed before start(), so the plug-in sees the same present moment from its first reading on.
    LapvaneClock::setFixed(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    start();
    send("reload_runs_archive", request);
    settle();
    QCOMPARE(m_requester->named("runs_archive_list").size(), 1);
    QStringList got;
    for (const QJsonValue &v : m_requester->named("runs_archive_list").first().payload.value("runs").toArray())
        got << v.toObject().value("runName").toString();
    // The default list is ordered by id, which here would be last week, today, old, yesterday
    // noon, while the expected names are written by time. Both sides are sorted so that only the
    // content is compared; for the other requests the order counts.
    if (request.isEmpty() || (request.contains("dtStart") && !request.contains("dtEnd")))
        std::sort(got.begin(), got.end()), std::sort(names.begin(), names.end());
    QCOMPARE(got, names);
}

// The rows are placed so that each window adds something to the one before: today, the week from
// Monday, the month, and the record over all time.
void TestDatabaseServices::topResults_windowsMinimalTimeAndRecord()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // Wednesday 2024-03-13 10:00 local (UTC here), shift starts at 09:00.
    QSettings("ru.marvot42", "timing_plugin").setValue("rTiming/dayBeginTime", QTime(9, 0));
    QSettings db("ru.marvot42", "database_plugin");
    // The setting is in seconds and lap times are in milliseconds. 30 means 30000, so the lap of
    // 29999 is left out everywhere while 30001 may be the record.
    db.setValue("trackRecordsMinimalTime", 30);
    db.sync();
    // With the shift starting at 09:00, the run at 08:30 on the same date misses today but counts
    // for the week. The one on the 2nd counts for the month, and the February one only for the
    // record. A lap time of 0 means no lap and must not win as the fastest.
    sqlite(mainDbFile(),
           "INSERT INTO run_results (run_datetime,run_db_id,competitor_id,num,name,car_model,best_lap_time) VALUES "
           "('2024-03-13T09:30:00.000',10,1,'7','Today fast','Sodi',31000),"
           "('2024-03-13T08:30:00.000',9,1,'8','Before shift','Sodi',32000),"
           "('2024-03-13T09:40:00.000',10,2,'9','Too fast',  'Sodi',29999),"
           "('2024-03-11T12:00:00.000',8,1,'5','Monday','Sodi',30500),"
           "('2024-03-02T12:00:00.000',7,1,'4','Early March','Sodi',30100),"
           "('2024-02-20T12:00:00.000',6,1,'3','February','Sodi',30001),"
           "('2024-03-13T09:50:00.000',10,3,'6','No lap','Sodi',0);");
    LapvaneClock::setFixed(QDateTime(QDate(2024, 3, 13), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    start();
    send("reload_top_results");
    settle();
    QCOMPARE(m_bus->named("top_results_loaded").size(), 1);
    const QJsonObject top = m_bus->named("top_results_loaded").first().payload;
    // Takes the names in the order sent, so the comparisons below also check the sorting.
    auto names = [&](const QString &key) {
        QStringList list;
        for (const QJsonValue &v : top.value(key).toArray())
            list << v.toObject().value("name").toString();
        return list;
    };
    QCOMPARE(names("topToday"), QStringList{"Today fast"});
    // Sorted by lap time and not by date: 30500, 31000, 32000. The month adds 30100 in front.
    QCOMPARE(names("topWeek"), (QStringList{"Monday", "Today fast", "Before shift"}));
    QCOMPARE(names("topMonth"), (QStringList{"Early March", "Monday", "Today fast", "Before shift"}));
    // The record is one object with fewer fields than the list entries, and the comparison is
    // exact.
    QCOMPARE(top.value("topResult").toObject(),
             (QJsonObject{{"num", "3"}, {"name", "February"}, {"bestLapTime", 30001}, {"id", 6}}));
    const QJsonObject entry = top.value("topToday").toArray().first().toObject();
    QCOMPARE(entry.value("runId").toInt(), 10);
    QCOMPARE(entry.value("competitorId").toInt(), 1);
    QCOMPARE(entry.value("model").toString(), QStringLiteral("Sodi"));
    QCOMPARE(entry.value("bestLapTime").toInt(), 31000);
    // JSON numbers are doubles, which hold milliseconds since 1970 exactly. They do not fit an
    // int, so toInt() would not do here.
    QCOMPARE(qint64(entry.value("timestamp").toDouble()),
             QDateTime(QDate(2024, 3, 13), QTime(9, 30), Qt::UTC).toMSecsSinceEpoch());

    // "get_top_results" repeats the kept object.
    send("get_top_results");
    settle();
    QCOMPARE(m_bus->named("top_results_loaded").last().payload, top);
}

// Windows include their start and exclude their end, and days, weeks and months all change at the
// shift start instead of at midnight. The rows sit on these edges: r1 at Monday 09:00, r0 at 09:00
// on the 1st, and rA one minute before February begins, which no window may show.
void TestDatabaseServices::topResults_windowBounds_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("recordsStart");
    QTest::addColumn<QStringList>("today");
    QTest::addColumn<QStringList>("week");
    QTest::addColumn<QStringList>("month");
    // Rows: name, start (UTC = local here); the best lap grows with the row number. Shift starts at 09:00.
    QTest::newRow("before shift start: yesterday's shift")
        << QString("2024-03-13T01:00") << QString("")
        << QStringList{"r2 03-12 09:00", "r3 03-13 00:30"}
        << QStringList{"r1 03-11 09:00", "r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30", "r9 03-12 08:00"}
        << QStringList{"r0 03-01 09:00", "r1 03-11 09:00", "r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30", "r5 03-04 09:00", "r6 03-10 23:00", "r9 03-12 08:00"};
    // At 10:00 the shift of the 13th has begun, so r3 at 00:30 belongs to the day before. In the
    // week list r9 comes last because of its slower lap, although it started before r3 and r4.
    QTest::newRow("after shift start: today's shift")
        << QString("2024-03-13T10:00") << QString("")
        << QStringList{"r4 03-13 09:30"}
        << QStringList{"r1 03-11 09:00", "r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30", "r9 03-12 08:00"}
        << QStringList{"r0 03-01 09:00", "r1 03-11 09:00", "r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30", "r5 03-04 09:00", "r6 03-10 23:00", "r9 03-12 08:00"};
    // On Monday at 08:00 the week that began on the 4th at 09:00 is still running. r5 lies on its
    // start and counts; r1 lies on its end, the 11th at 09:00, and does not. The month is not
    // affected.
    QTest::newRow("Monday before shift start: previous week")
        << QString("2024-03-11T08:00") << QString("")
        << QStringList{"r6 03-10 23:00"}
        << QStringList{"r5 03-04 09:00", "r6 03-10 23:00"}
        << QStringList{"r0 03-01 09:00", "r1 03-11 09:00", "r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30", "r5 03-04 09:00", "r6 03-10 23:00", "r9 03-12 08:00"};
    // At 08:00 on 1 March the month is still February, from the 1st at 09:00 to 1 March at 09:00.
    // r8 on the start is in, r0 on the end is out. The week runs across the change of month and so
    // holds both r0 and r7.
    QTest::newRow("first of month before shift start: previous month")
        << QString("2024-03-01T08:00") << QString("")
        << QStringList{"r7 02-29 10:00"}
        << QStringList{"r0 03-01 09:00", "r7 02-29 10:00"}
        << QStringList{"r7 02-29 10:00", "r8 02-01 09:00"};
    // Records start on the 12th at 15:00, but the limit used is the shift start of that day,
    // 09:00. r2 at 09:00 therefore counts even though it is before 15:00, and r9 at 08:00 does
    // not.
    QTest::newRow("records start moves the week and month starts to its day")
        << QString("2024-03-13T10:00") << QString("2024-03-12T15:00")
        << QStringList{"r4 03-13 09:30"}
        << QStringList{"r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30"}
        << QStringList{"r2 03-12 09:00", "r3 03-13 00:30", "r4 03-13 09:30"};
}

void TestDatabaseServices::topResults_windowBounds()
{
    QFETCH(QString, now);
    QFETCH(QString, recordsStart);
    QFETCH(QStringList, today);
    QFETCH(QStringList, week);
    QFETCH(QStringList, month);
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    QSettings timing("ru.marvot42", "timing_plugin");
    timing.setValue("rTiming/dayBeginTime", QTime(9, 0));
    timing.sync();
    // An empty text leaves the setting unset, which is a different case from a stored but empty
    // date.
    if (!recordsStart.isEmpty()) {
        QSettings db("ru.marvot42", "database_plugin");
        db.setValue("trackRecordsStart", QDateTime::fromString(recordsStart, Qt::ISODate));
        db.sync();
    }
    const QStringList rows{"r0 2024-03-01T09:00", "r1 2024-03-11T09:00", "r2 2024-03-12T09:00", "r3 2024-03-13T00:30",
                           "r4 2024-03-13T09:30", "r5 2024-03-04T09:00", "r6 2024-03-10T23:00", "r7 2024-02-29T10:00",
                           "r8 2024-02-01T09:00", "r9 2024-03-12T08:00", "rA 2024-02-01T08:59"};
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList parts = rows[i].split(' ');
        // The label repeats the start in short form so that a failed comparison shows the time at
        // once: "r4 2024-03-13T09:30" gives "r4", "03-13" and "09:30".
        const QString label = parts[0] + ' ' + parts[1].mid(5, 5) + ' ' + parts[1].mid(11);
        // Row 0 becomes ('2024-03-01T09:00:00.000',1,1,'r0 03-01 09:00',40000). The laps 40000 to
        // 40010 are all different, so the sorted order is fixed and follows the row numbers.
        values << QStringLiteral("('%1:00.000',%2,1,'%3',%4)").arg(parts[1]).arg(i + 1).arg(label).arg(40000 + i);
    }
    sqlite(mainDbFile(), "INSERT INTO run_results (run_datetime,run_db_id,competitor_id,name,best_lap_time) VALUES "
                             + values.join(',') + ";");
    // The text has no zone and is read as local time, which is UTC because of initTestCase().
    LapvaneClock::setFixed(QDateTime::fromString(now, Qt::ISODate).toMSecsSinceEpoch());
    start();
    send("reload_top_results");
    settle();
    QCOMPARE(m_bus->named("top_results_loaded").size(), 1);
    const QJsonObject top = m_bus->named("top_results_loaded").first().payload;
    auto names = [&](const QString &key) {
        QStringList list;
        for (const QJsonValue &v : top.value(key).toArray())
            list << v.toObject().value("name").toString();
        return list;
    };
    QCOMPARE(names("topToday"), today);
    QCOMPARE(names("topWeek"), week);
    QCOMPARE(names("topMonth"), month);
}

void TestDatabaseServices::loadComplete_sendsParamsTopResultsAndStaff()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), "INSERT INTO personal (first_name,last_name,mid_name,title,access_code) "
                         "VALUES ('Ivan','Petrov','','Mechanic','1234');");
    start();
    send("load_complete");
    settle();
    QStringList order;
    for (const Event &e : m_bus->got)
        order << e.event;
    // The parameters come before the results they apply to. The full list is compared, so an
    // additional event on the bus fails too.
    QCOMPARE(order, (QStringList{"top_results_params", "top_results_loaded", "personal_list"}));
    const QJsonObject params = m_bus->got.at(0).payload;
    // The default of -1 separates a missing value from the expected 0.
    QCOMPARE(params.value("topResultMinimalTime").toInt(-1), 0);
    // With no start date set, the records count from the beginning of 1970, written in local time.
    QCOMPARE(params.value("topResultStartDate").toString(),
             QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime().toString("yyyy-MM-dd hh:mm:ss"));
    // With no results the three lists are present but empty, while topResult is left out
    // altogether instead of being sent as an empty object.
    QCOMPARE(m_bus->got.at(1).payload,
             (QJsonObject{{"topToday", QJsonArray()}, {"topWeek", QJsonArray()}, {"topMonth", QJsonArray()}}));
    QCOMPARE(m_bus->got.at(2).payload.value("personalList").toArray().first().toObject(),
             (QJsonObject{{"id", 1}, {"firstName", "Ivan"}, {"lastName", "Petrov"}, {"midName", ""},
                          {"title", "Mechanic"}, {"accessCode", "1234"}}));
}

// Login and staff.

void TestDatabaseServices::login_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    // The test puts no user into the table: the plug-in creates this one with a new database.
    QTest::newRow("default admin") << "admin" << "3784" << "db_login_ok";
    QTest::newRow("wrong password") << "admin" << "3785" << "db_login_fail";
    QTest::newRow("other user") << "root" << "3784" << "db_login_fail";
    // The quotes in this name and the next have to be compared as ordinary characters. No user has
    // such a name, so the answer is the same as for a wrong password.
    QTest::newRow("comment injection") << "admin' --" << "x" << "db_login_fail";
    QTest::newRow("or injection") << "x' OR '1'='1" << "x" << "db_login_fail";
    QTest::newRow("empty") << "" << "" << "db_login_fail";
}

void TestDatabaseServices::login()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, status);
    start();
    send("db_login", {{"username", username}, {"password", password}});
    settle();
    QCOMPARE(m_requester->named("db_login_status").size(), 1);
    // The answer holds the status and nothing else; only an unread file adds the keys locked and
    // error.
    QCOMPARE(m_requester->named("db_login_status").first().payload, (QJsonObject{{"status", status}}));
    // Neither the attempt nor its result may be seen by other plug-ins.
    QVERIFY(m_bus->got.isEmpty());
}

void TestDatabaseServices::login_fileNotRead_saysWhyNotWrongPassword_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("locked");
    QTest::newRow("held by another program") << "held" << true;
    QTest::newRow("users table unreadable") << "no table" << false;
}

// The right password while the users table cannot be read: the answer says the file was not
// read (held: after waiting one bound, as a short lock is waited out), never "db_login_fail".
// Once the file reads again the same password logs in.
void TestDatabaseServices::login_fileNotRead_saysWhyNotWrongPassword()
{
    QFETCH(QString, trouble);
    QFETCH(bool, locked);
    start();
    QProcess holder;
    if (trouble == QLatin1String("held")) {
        // The lock is held by a separate sqlite3 process, which stays open until it is told to
        // roll back.
        holder.start(QStringLiteral("sqlite3"), {mainDbFile()});
        QVERIFY(holder.waitForStarted(10000));
        holder.write("BEGIN EXCLUSIVE;\n.print locked\n");
        // The printed word comes after BEGIN EXCLUSIVE, so seeing it means the lock is held.
        // Without this wait the login could be answered before the file was locked.
        QVERIFY(QTest::qWaitFor([&] { return holder.waitForReadyRead(100) && holder.readAllStandardOutput().contains("locked"); },
                                10000));
    } else {
        // Renaming keeps the user row, so giving the old name back restores the login without
        // recreating anything.
        QCOMPARE(sqlite(mainDbFile(), "ALTER TABLE users RENAME TO users_aside;"), QString());
    }
    QElapsedTimer took;
    took.start();
    send("db_login", {{"username", "admin"}, {"password", "3784"}});
    // Waits for the answer itself with a longer limit than settle() has, since the plug-in's
    // thread may be busy for the whole time it waits for the lock.
    QVERIFY(QTest::qWaitFor([&] { return !m_requester->named("db_login_status").isEmpty(); }, 20000));
    // Taken before the lock is released, so the time covers only the plug-in's own waiting.
    const qint64 answeredMs = took.elapsed();
    // The process runs only in the held case; in the other one it was not started, and the table
    // is renamed back instead.
    if (holder.state() != QProcess::NotRunning) {
        holder.write("ROLLBACK;\n.quit\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    } else {
        QCOMPARE(sqlite(mainDbFile(), "ALTER TABLE users_aside RENAME TO users;"), QString());
    }
    const QJsonObject answer = m_requester->named("db_login_status").first().payload;
    QCOMPARE(answer.value("status").toString(), QStringLiteral("db_login_unread"));
    QCOMPARE(answer.value("locked").toBool(), locked);
    QVERIFY2(answer.value("error").toString().contains(locked ? "locked" : "users"), qPrintable(answer.value("error").toString()));
    // The lower limit shows that a lock was waited for and not reported at once. The upper one
    // shows that the wait happened once, since a second would take the time to about twice
    // boundedMs. The margins allow for timer and scheduling delays.
    if (locked)
        QVERIFY2(answeredMs >= DbRead::boundedMs - 500 && answeredMs < DbRead::boundedMs + 2000, qPrintable(QString::number(answeredMs)));
    QVERIFY(m_bus->got.isEmpty());

    send("db_login", {{"username", "admin"}, {"password", "3784"}});
    settle();
    QCOMPARE(m_requester->named("db_login_status").size(), 2);
    QCOMPARE(m_requester->named("db_login_status").last().payload, (QJsonObject{{"status", "db_login_ok"}}));
}

// The reply comes through requestAnswer() with a status and a message, unlike the login, which is
// answered with an event.
void TestDatabaseServices::changePassword_wrongOldKeepsIt_rightOneChangesIt()
{
    start();
    send("change_password", {{"oldPassword", "nope"}, {"newPassword", "1111"}, {"newPassword2", "1111"}});
    settle();
    QCOMPARE(m_requester->answers.size(), 1);
    QCOMPARE(m_requester->answers.last().value("status").toString(), QStringLiteral("error"));
    // The message is compared as shown to the operator, so a change in its wording has to be made
    // here too.
    QCOMPARE(m_requester->answers.last().value("message").toString(), QStringLiteral("Неверный пароль"));
    // The table holds the hash and not the password. There is one user, so the query needs no
    // condition.
    QCOMPARE(sqlite(mainDbFile(), "SELECT password FROM users;"), DbSchema::md5Hex("3784"));

    send("change_password", {{"oldPassword", "3784"}, {"newPassword", "1111"}, {"newPassword2", "1111"}});
    // Sent without waiting for the change. Requests are handled in order, so this login already
    // has to be checked against the new password.
    send("db_login", {{"username", "admin"}, {"password", "1111"}});
    settle();
    QCOMPARE(m_requester->answers.last().value("status").toString(), QStringLiteral("ok"));
    QCOMPARE(sqlite(mainDbFile(), "SELECT password FROM users;"), DbSchema::md5Hex("1111"));
    QCOMPARE(m_requester->named("db_login_status").last().payload.value("status").toString(), QStringLiteral("db_login_ok"));
}

void TestDatabaseServices::staff_insertSendsNewId_updateAndRemove()
{
    // AUTOINCREMENT remembers the highest id ever used, even after the row is deleted. With 41
    // inserted and removed the next row gets 42, which cannot be mistaken for a row count or
    // position.
    sqlite(mainDbFile(), "CREATE TABLE personal(id INTEGER PRIMARY KEY AUTOINCREMENT,first_name TEXT DEFAULT '',"
                         "last_name TEXT DEFAULT '',mid_name TEXT DEFAULT '',title TEXT DEFAULT '',access_code TEXT DEFAULT '');"
                         "INSERT INTO personal (id,first_name) VALUES (41,'gone'); DELETE FROM personal;");
    start();
    PersonalTableModel model;
    // The first model may be left out; this test needs the staff one alone.
    m_plugin->setEditorModels(nullptr, &model);
    model.setPlugin(m_plugin);
    // Two unsaved rows, both with id -1, are needed to see which one receives the new id.
    model.addItem(PersonalTableModel::PersonalItem{});
    model.addItem(PersonalTableModel::PersonalItem{});
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    // Filling in a cell is what stores the row; adding it did not touch the table. Column 1 is the
    // last name and column 2 the first name.
    QVERIFY(model.setData(model.index(1, 1), "Petrov"));
    settle();
    // The id is set in the model after the plug-in has stored the row, so this waits for the
    // change instead of expecting it right after settle().
    QVERIFY(QTest::qWaitFor([&] { return model.item(1)->id != -1; }, 5000));
    // The id came from the row just stored (ids are never reused), and went to the newest unsaved row.
    QCOMPARE(model.item(1)->id, 42);
    QCOMPARE(model.item(0)->id, -1);
    QCOMPARE(sqlite(mainDbFile(), "SELECT id||'|'||last_name FROM personal;"), QStringLiteral("42|Petrov"));
    QCOMPARE(m_bus->named("update_remote_personal").size(), 1);
    // A new row is announced with the action "update", the same as a later edit. The name has no
    // trailing space while the first name is empty.
    QCOMPARE(m_bus->named("update_remote_personal").first().payload,
             (QJsonObject{{"id", 42}, {"name", "Petrov"}, {"action", "update"}}));
    QCOMPARE(m_bus->named("personal_list").last().payload.value("personalList").toArray().size(), 1);

    QVERIFY(model.setData(model.index(1, 2), "Ivan"));
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT id||'|'||last_name||'|'||first_name FROM personal;"), QStringLiteral("42|Petrov|Ivan"));
    // The name sent is the last name followed by the first. The table still holds one row, so the
    // second edit updated it instead of inserting another.
    QCOMPARE(m_bus->named("update_remote_personal").last().payload,
             (QJsonObject{{"id", 42}, {"name", "Petrov Ivan"}, {"action", "update"}}));

    model.removeItem(model.index(1, 0));
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM personal;"), QStringLiteral("0"));
    // A removal carries the id alone, without a name.
    QCOMPARE(m_bus->named("update_remote_personal").last().payload, (QJsonObject{{"id", 42}, {"action", "remove"}}));
    QCOMPARE(m_bus->named("personal_list").last().payload.value("personalList").toArray().size(), 0);
    // The unsaved row is still in the model: only the removed one is gone.
    QCOMPARE(model.rowCount(), 1);
}

void TestDatabaseServices::staff_failedInsert_announcesNothing()
{
    start();
    PersonalTableModel model;
    m_plugin->setEditorModels(nullptr, &model);
    model.setPlugin(m_plugin);
    model.addItem(PersonalTableModel::PersonalItem{});
    // A title column that refuses every insert.
    sqlite(mainDbFile(), "CREATE TRIGGER no_staff BEFORE INSERT ON personal BEGIN SELECT RAISE(ABORT,'refused'); END;");
    // setData() accepts the value although storing it will fail, so its result says nothing about
    // the database.
    QVERIFY(model.setData(model.index(0, 1), "Petrov"));
    settle();
    // The test expects that nothing arrives, so it allows some more time for a late event before
    // checking.
    QTest::qWait(100);
    QCOMPARE(model.item(0)->id, -1);
    QVERIFY(m_bus->named("update_remote_personal").isEmpty());
    QVERIFY(m_bus->named("personal_list").isEmpty());
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM personal;"), QStringLiteral("0"));
}

// Edits of saved runs.

void TestDatabaseServices::penalty_mergedByType_appendedOtherwise()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    // Competitor 2 begins with two penalties and competitor 3 with an empty text, which has to be
    // treated as an empty list.
    sqlite(mainDbFile(), "INSERT INTO run_results (run_db_id,competitor_id,penalties) VALUES "
                         "(7,2,'[{\"penaltyType\":1,\"penaltyValue\":5000,\"penaltyOrder\":0},"
                         "{\"penaltyType\":2,\"penaltyValue\":1,\"penaltyOrder\":1}]'),(7,3,'');");
    start();
    // Type 1 is already there, so its value goes from 5000 to 10000 and its order from 0 to 3, in
    // the same position. The comment is not one of the stored fields.
    send("set_penalty", {{"runId", 7}, {"competitorId", 2}, {"penaltyType", 1}, {"penaltyValue", 10000},
                         {"penaltyOrder", 3}, {"comment", "ignored"}});
    send("set_penalty", {{"runId", 7}, {"competitorId", 2}, {"penaltyType", 4}, {"penaltyValue", 2}, {"penaltyOrder", 2}});
    // The type is sent as text and has to stay text in the stored list.
    send("set_penalty", {{"runId", 7}, {"competitorId", 3}, {"penaltyType", "1"}, {"penaltyValue", 1}, {"penaltyOrder", 0}});
    settle();
    // Parsed before comparing, so spacing and key order do not matter, but the order of the
    // penalties does.
    QCOMPARE(QJsonDocument::fromJson(sqlite(mainDbFile(), "SELECT penalties FROM run_results WHERE competitor_id=2;").toUtf8()).array(),
             (QJsonArray{QJsonObject{{"penaltyType", 1}, {"penaltyValue", 10000}, {"penaltyOrder", 3}},
                         QJsonObject{{"penaltyType", 2}, {"penaltyValue", 1}, {"penaltyOrder", 1}},
                         QJsonObject{{"penaltyType", 4}, {"penaltyValue", 2}, {"penaltyOrder", 2}}}));
    QCOMPARE(QJsonDocument::fromJson(sqlite(mainDbFile(), "SELECT penalties FROM run_results WHERE competitor_id=3;").toUtf8()).array(),
             (QJsonArray{QJsonObject{{"penaltyType", "1"}, {"penaltyValue", 1}, {"penaltyOrder", 0}}}));
    // Unlike renames, a penalty is stored without a document in the outbox and without an event.
    QVERIFY(m_bus->got.isEmpty());
    QVERIFY(outbox("*").isEmpty());
}

void TestDatabaseServices::penalty_unknownRun_changesNothing()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), "INSERT INTO run_results (run_db_id,competitor_id,penalties) VALUES (7,2,'[]');");
    start();
    // The competitor exists, but in run 7. Both ids have to match for a row to be changed.
    send("set_penalty", {{"runId", 8}, {"competitorId", 2}, {"penaltyType", 1}, {"penaltyValue", 1}, {"penaltyOrder", 0}});
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT penalties FROM run_results;"), QStringLiteral("[]"));
    QVERIFY(m_bus->got.isEmpty());
}

void TestDatabaseServices::rename_eachEditItsOwnDocument_andAnnounced()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), QStringLiteral("INSERT INTO runs (id,name,run_guid) VALUES (5,'Run 5','%1');").arg(runGuid));
    start();
    const QJsonObject first{{"runId", 5}, {"runGuid", runGuid}, {"runName", "Final"}};
    const QJsonObject second{{"runId", 5}, {"runGuid", runGuid}, {"runName", "Grand final"}};
    // The two edits go out with no wait in between. Each still needs a document of its own: a name
    // built from the run alone would let the second replace the first.
    send("update_archive_run_name", first);
    send("update_archive_run_name", second);
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT name FROM runs WHERE id=5;"), QStringLiteral("Grand final"));
    const QStringList docs = outbox("*.dbupdate");
    QCOMPARE(docs.size(), 2);
    for (const QString &d : docs)
        QVERIFY2(d.startsWith("run_" + runGuid + "_"), qPrintable(d));
    // Name order is the order of the edits.
    const QString dir = LapvanePaths::dbJournalsDir() + "/";
    // The id is a number, and jq cannot join numbers to text without tostring.
    QCOMPARE(jq(dir + docs[0], ".command + \"|\" + .runName + \"|\" + (.runId|tostring) + \"|\" + .runGuid"),
             "rename|Final|5|" + runGuid);
    QCOMPARE(jq(dir + docs[1], ".runName"), QStringLiteral("Grand final"));
    QCOMPARE(jq(dir + docs[1], "keys | join(\",\")"), QStringLiteral("command,runGuid,runId,runName"));
    QCOMPARE(m_bus->named("runs_archive_update").size(), 2);
    // The event repeats the request as it was sent. The command field seen in the document is
    // added for the file alone.
    QCOMPARE(m_bus->named("runs_archive_update").first().payload, first);
    QCOMPARE(m_bus->named("runs_archive_update").first().module, QStringLiteral("database_plugin"));
    // No temporary file is left behind.
    QCOMPARE(outbox("*").size(), 2);
}

void TestDatabaseServices::rename_noMatchingRun_noDocumentNoEvent()
{
    start();
    // The database has no runs at all, so the update matches no row. A document or an event would
    // then describe a change that did not take place.
    send("update_archive_run_name", {{"runId", 99}, {"runGuid", runGuid}, {"runName", "Ghost"}});
    send("update_results_data", {{"runId", 99}, {"competitorId", 1}, {"runGuid", runGuid}, {"name", "Ghost"}});
    settle();
    QVERIFY(outbox("*").isEmpty());
    QVERIFY(m_bus->named("runs_archive_update").isEmpty());
}

// The guid from the request becomes part of a file name, so a document is written only when the
// whole text is a guid. The rename goes by the run id and is carried out either way.
void TestDatabaseServices::runEdit_badGuid_storedButNoDocument_data()
{
    QTest::addColumn<QString>("guid");
    QTest::newRow("path") << "../../evil";
    QTest::newRow("empty") << "";
    // It begins with a valid guid, so a check that looks only at the start would let it through.
    QTest::newRow("guid with tail") << runGuid + "/x";
    // Without its first character the closing brace is left with no partner.
    QTest::newRow("unbalanced brace") << runGuid.mid(1);
}

void TestDatabaseServices::runEdit_badGuid_storedButNoDocument()
{
    QFETCH(QString, guid);
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), "INSERT INTO runs (id,name) VALUES (5,'Run 5');");
    start();
    send("update_archive_run_name", {{"runId", 5}, {"runGuid", guid}, {"runName", "Renamed"}});
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT name FROM runs;"), QStringLiteral("Renamed"));
    QVERIFY(outbox("*").isEmpty());
    // Looks above the outbox too, where the relative path of the first row would lead.
    QVERIFY(QDir(LapvanePaths::dataDir()).entryList({"evil*"}).isEmpty());
    // Other plug-ins still hear of the rename, because the database did change.
    QCOMPARE(m_bus->named("runs_archive_update").size(), 1);
}

void TestDatabaseServices::resultsName_withApostrophe_storedAndJournalled()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), "INSERT INTO run_results (run_db_id,competitor_id,name,num) VALUES (5,2,'Old','7'),(5,3,'Other','8');");
    start();
    const QJsonObject edit{{"runId", 5}, {"competitorId", 2}, {"runGuid", runGuid}, {"name", "D'Artagnan"},
                           {"num", "99"}, {"points", 25}};
    send("update_results_data", edit);
    settle();
    // Only the name is stored: the number stays 7 although the request says 99, and the other
    // competitor of the run is untouched.
    QCOMPARE(sqliteLines(mainDbFile(), "SELECT name||'|'||num FROM run_results ORDER BY competitor_id;"),
             (QStringList{"D'Artagnan|7", "Other|8"}));
    const QStringList docs = outbox("*.dbupdate");
    QCOMPARE(docs.size(), 1);
    const QString doc = LapvanePaths::dbJournalsDir() + "/" + docs.first();
    // The document carries the whole request, including the number and points that the table did
    // not take.
    QCOMPARE(jq(doc, ".command + \"|\" + .name + \"|\" + .num + \"|\" + (.points|tostring)"),
             QStringLiteral("update_results|D'Artagnan|99|25"));
    QCOMPARE(m_bus->named("runs_archive_update").size(), 1);
    QCOMPARE(m_bus->named("runs_archive_update").first().payload, edit);
}

void TestDatabaseServices::resultsData_withoutName_changesNothing()
{
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), "INSERT INTO run_results (run_db_id,competitor_id,name) VALUES (5,2,'Old');");
    start();
    // Each of the three requests has one fault that must stop it: no name or competitor, a
    // competitor of -1, and no run. The row in the table would match the last two if the bad part
    // were overlooked.
    send("update_results_data", {{"runId", 5}, {"runGuid", runGuid}, {"sortMode", 1}});
    send("update_results_data", {{"runId", 5}, {"competitorId", -1}, {"runGuid", runGuid}, {"name", "X"}});
    send("update_results_data", {{"competitorId", 2}, {"runGuid", runGuid}, {"name", "X"}});
    settle();
    QCOMPARE(sqlite(mainDbFile(), "SELECT name FROM run_results;"), QStringLiteral("Old"));
    QVERIFY(outbox("*").isEmpty());
    QVERIFY(m_bus->got.isEmpty());
}

void TestDatabaseServices::outbox_fullDiskToldOnceUntilWrittenAgain()
{
    LAPVANE_NEEDS_SMALL_DISK();
    // Hides the constant of the same name at the top of the file for the rest of this test.
    const QString runGuid = QStringLiteral("{0d3b3a8e-7a47-4e50-9a0b-5f0a3c1d2e11}");
    {
        auto *p = new LapvaneDatabasePlugin;
        delete p;
    }
    sqlite(mainDbFile(), QStringLiteral("INSERT INTO runs (id,name,run_guid) VALUES (5,'Run 5','%1');").arg(runGuid));
    // The outbox on a disk of its own: the database keeps room while the outbox is full.
    QVERIFY(SmallDisk::mountSmall(LapvanePaths::dbJournalsDir(), 256));
    start();
    // Filled after start(), so starting up has room and the first failed write is that of the
    // edit.
    QVERIFY(SmallDisk::fill(nullptr, LapvanePaths::dbJournalsDir()));
    for (const QString &name : {"Final", "Grand final"})
        send("update_archive_run_name", {{"runId", 5}, {"runGuid", runGuid}, {"runName", name}});
    settle();
    // Both renames are in the database even though neither could be written to the outbox.
    QCOMPARE(sqlite(mainDbFile(), "SELECT name FROM runs WHERE id=5;"), QStringLiteral("Grand final"));
    QCOMPARE(outbox("*.dbupdate"), QStringList());
    // A name with something after the extension would be an unfinished file left by the failed
    // write.
    QCOMPARE(outbox("*.dbupdate.*"), QStringList());
    const QList<Event> told = m_bus->named("file_write_failed");
    // Two writes failed but the operator is told once. The notice names the folder and not a
    // document, since the trouble concerns the folder as a whole.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().payload.value("file").toString(), QFileInfo(LapvanePaths::dbJournalsDir()).absoluteFilePath());
    QVERIFY(told.first().payload.value("error").toString().contains("No space"));

    // Room again: the next edit writes the two held meanwhile first, in the order of the edits.
    auto namesInOutbox = [] {
        QStringList names;
        QDateTime last;
        for (const QString &doc : outbox("*.dbupdate")) {
            const QString path = LapvanePaths::dbJournalsDir() + "/" + doc;
            names << jq(path, ".runName");
            // The link takes the oldest first.
            const QDateTime modified = QFileInfo(path).lastModified();
            // Equal times are accepted, as quick writes may share one. An earlier time adds a text
            // to the list, so the comparison fails and shows the reason.
            if (last.isValid() && modified < last)
                names << "(written out of order)";
            last = modified;
        }
        return names;
    };
    SmallDisk::release();
    // Freeing space alone does not write the waiting documents; the test sends another edit, and
    // that one brings them out ahead of itself.
    send("update_archive_run_name", {{"runId", 5}, {"runGuid", runGuid}, {"runName", "Final again"}});
    settle();
    QCOMPARE(namesInOutbox(), (QStringList{"Final", "Grand final", "Final again"}));
    QCOMPARE(outbox("*").size(), 3);
    // The count has not moved, so a successful write is not reported as a failure.
    QCOMPARE(m_bus->named("file_write_failed").size(), 1);
    // Full again after a good write: told again, and the edit waits again.
    QVERIFY(SmallDisk::fill(nullptr, LapvanePaths::dbJournalsDir()));
    send("update_archive_run_name", {{"runId", 5}, {"runGuid", runGuid}, {"runName", "Last"}});
    settle();
    // The good write in between ended the silence, so this new failure is reported again: 1
    // becomes 2.
    QCOMPARE(m_bus->named("file_write_failed").size(), 2);
    // The three documents already written stay, and the fourth edit waits in the plug-in.
    QCOMPARE(outbox("*.dbupdate").size(), 3);
    SmallDisk::release();
    send("update_archive_run_name", {{"runId", 5}, {"runGuid", runGuid}, {"runName", "Closing"}});
    settle();
    QCOMPARE(namesInOutbox(), (QStringList{"Final", "Grand final", "Final again", "Last", "Closing"}));
    QCOMPARE(m_bus->named("file_write_failed").size(), 2);
}

void TestDatabaseServices::fileTrouble_ofOtherPluginsGoesToSystemLog_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("write failed") << "file_write_failed";
    QTest::newRow("damaged") << "state_file_damaged";
    QTest::newRow("torn last line") << "state_file_torn";
    QTest::newRow("operator notice") << "operator_notice";
}

void TestDatabaseServices::fileTrouble_ofOtherPluginsGoesToSystemLog()
{
    QFETCH(QString, event);
    start();
    // start() connects the plug-in directly, so the event would arrive even if it were missing
    // from this list. That is why the list is checked on its own.
    QVERIFY(m_plugin->receivedEvents().contains(event));
    const QString message = QStringLiteral("the file /x/tickets.state could not be handled");
    send(event, {{"file", "/x/tickets.state"}, {"message", message}});
    settle();
    // The path depends on the time given, so it is taken from the same clock that the rest of the
    // program uses.
    const QString log = SysLogWriter::logFilePath(LapvaneClock::currentDateTime());
    QByteArray text;
    // The file may not exist yet or may lack the line, so it is opened afresh on each try. The
    // text is kept outside the lambda to be shown if the next check fails.
    QVERIFY(QTest::qWaitFor([&] {
        QFile f(log);
        text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return text.contains(message.toUtf8());
    }, 15000));
    // The line has to name the sender, the event and the message in this order, for example
    // "test_plugin: file_write_failed: the file /x/tickets.state could not be handled".
    QVERIFY2(text.contains(QStringLiteral("test_plugin: %1: %2").arg(event, message).toUtf8()), text.constData());
}

LAPVANE_SMALL_DISK_MAIN(TestDatabaseServices, 65536)
#include "tst_databaseservices.moc"
