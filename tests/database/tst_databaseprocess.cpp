// The database plug-in inside the real lapvane-qt, with probe plug-ins on the bus; the
// database file is checked with sqlite3 from outside.
#include "dbtestutil.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;
using namespace DbTest;

namespace {

const QString databasePlugin = QStringLiteral("lapvane-database-plugin.so");

// One entry for a probe's "actions" list. quitOn("load_complete", 100) gives
// {"on":"load_complete","delayMs":100,"quit":true}, which is how most runs here come to an end
// without the test stepping in.
QJsonObject quitOn(const QString &event, int delayMs = 0)
{
    return {{"on", event}, {"delayMs", delayMs}, {"quit", true}};
}

// An "actions" entry that answers one event by sending another. The module key is added only when
// a name is given, so an entry without one has no such key rather than an empty string.
QJsonObject sendOn(const QString &on, const QString &event, const QJsonObject &payload = QJsonObject(),
                   const QString &module = QString())
{
    QJsonObject send{{"event", event}, {"payload", payload}};
    if (!module.isEmpty())
        send.insert("module", module);
    return {{"on", on}, {"send", send}};
}

// Reads the log file anew on each call, so it can be polled from waitFor() while the host is still
// writing.
QList<QJsonObject> eventsOf(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

} // namespace

class TestDatabaseProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void answersGoToRequesterOnly_broadcastsToAll();
    void loadComplete_sendsTopResultsParams_data();
    void loadComplete_sendsTopResultsParams();
    void readOnlyFile_reportsErrorsAndCarriesOn();
    void lockedFile_startsWithinBound_andCarriesOn();
    void damagedFile_movedAsideUnchanged_reported_freshOneMade_data();
    void damagedFile_movedAsideUnchanged_reported_freshOneMade();

private:
    // A first start that only makes the database.
    void makeDatabase();
};

// Qt Test runs this before each test function and again before each data row, so settings written
// by one row, such as trackRecordsStart, do not reach the next.
void TestDatabaseProcess::init()
{
    resetUserData();
}

// Runs after a failed test too. QVERIFY and QCOMPARE leave a test function at once, so the flag
// set in readOnlyFile_reportsErrorsAndCarriesOn() cannot depend on that function's own last lines.
// When the file has no flag or does not exist, the result is simply ignored.
void TestDatabaseProcess::cleanup()
{
    setImmutable(mainDbFile(), false);
}

// Runs the real host once with a probe that ends it, so the callers begin with the layout and
// built-in rows the plug-in itself writes. They then add rows or do damage with sqlite3 while no
// host has the file open.
void TestDatabaseProcess::makeDatabase()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    app.addProbe("quitter.so", {{"actions", QJsonArray{quitOn("load_complete", 100)}}});
    // Declared after the folder and the app, so it is destroyed before the files it ran from are
    // removed.
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
    // The admin row is written by the plug-in, so finding it from outside shows that the start got
    // through the schema and its built-in rows and that they reached the disk.
    QCOMPARE(sqlite(mainDbFile(), "SELECT username FROM users;"), QStringLiteral("admin"));
}

// Two probes listen for the same two events, but only the first one asks. An answer that turns up
// in the second log was sent to everybody; a change that is missing there was not.
void TestDatabaseProcess::answersGoToRequesterOnly_broadcastsToAll()
{
    makeDatabase();
    // The ids are given outright because the update below names cars 3 and 5. Car 4 is the one
    // that has to stay as it was.
    sqlite(mainDbFile(), "INSERT INTO cars (id,name,num,car_guid,car_update) VALUES "
                         "(3,'Sodi','3','{a}',0),(4,'Sodi','4','{b}',0),(5,'Mini','5','{c}',0);");
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    // With a control socket the test decides when each request goes out, which a fixed "actions"
    // list could not do: the second half must not begin until the first answers have been counted.
    const QString control = tmp.path() + "/a.sock";
    const QString logA = app.addProbe("a.so", {{"moduleId", "gui_interface"}, {"controlSocket", control},
                                               {"sent", QJsonArray{"read_cars_list", "update_cars", "db_login"}},
                                               {"received", QJsonArray{"cars_list_changed", "db_login_status"}}});
    const QString logB = app.addProbe("b.so", {{"moduleId", "bystander"},
                                               {"received", QJsonArray{"cars_list_changed", "db_login_status"}}});
    HostRun run(app);
    QVERIFY(run.start());
    // Requests can only be sent once the probe has reported that its socket is ready.
    QVERIFY(waitFor([&] { return !eventsOf(logA, "__control_ready").isEmpty(); }, 20000));

    QVERIFY(sendToProbe(control, {{"event", "read_cars_list"}}));
    // Pasted into a query as text, this name would close the quoted string and turn the rest,
    // password test included, into an SQL comment. The fail answer expected below shows that it is
    // compared as a plain value.
    QVERIFY(sendToProbe(control, {{"event", "db_login"}, {"payload", QJsonObject{{"username", "admin' --"}, {"password", "x"}}}}));
    QVERIFY(sendToProbe(control, {{"event", "db_login"}, {"payload", QJsonObject{{"username", "admin"}, {"password", "3784"}}}}));
    // The cars list was asked for before the two logins, so the test counts on it being in the log
    // once both login answers are there, and does not wait for it separately.
    QVERIFY(waitFor([&] { return eventsOf(logA, "db_login_status").size() == 2; }, 10000));
    QCOMPARE(eventsOf(logA, "cars_list_changed").size(), 1);
    const QJsonObject list = eventsOf(logA, "cars_list_changed").first();
    QCOMPARE(list.value("module").toString(), QStringLiteral("database_plugin"));
    QCOMPARE(list.value("payload").toObject().value("cars").toArray().size(), 3);
    // Answers are matched to requests by order: the first belongs to the odd name, the second to
    // the real admin.
    QCOMPARE(eventsOf(logA, "db_login_status").at(0).value("payload").toObject().value("status").toString(),
             QStringLiteral("db_login_fail"));
    QCOMPARE(eventsOf(logA, "db_login_status").at(1).value("payload").toObject().value("status").toString(),
             QStringLiteral("db_login_ok"));
    // Checked before the update is sent, because the update puts a cars_list_changed into this log
    // as well.
    QVERIFY(eventsOf(logB, "cars_list_changed").isEmpty());
    QVERIFY(eventsOf(logB, "db_login_status").isEmpty());

    // A change of availability goes to everybody.
    QVERIFY(sendToProbe(control, {{"event", "update_cars"},
                                  {"payload", QJsonObject{{"carsIdsList", QJsonArray{3, 5}}, {"command", "set_availability"},
                                                          {"available", 0}, {"requestSrc", "ui"}}}}));
    // Each probe has its own log, so both are waited for. The count in the first is 2 by then: its
    // own answer from before and the broadcast.
    QVERIFY(waitFor([&] { return !eventsOf(logB, "cars_list_changed").isEmpty(); }, 10000));
    QVERIFY(waitFor([&] { return eventsOf(logA, "cars_list_changed").size() == 2; }, 10000));
    const QJsonObject payload = eventsOf(logB, "cars_list_changed").first().value("payload").toObject();
    QCOMPARE(payload.value("noStatsUpdate").toBool(), true);
    // The requestSrc of the request comes back as opRequest, so a receiver can tell who caused the
    // change.
    QCOMPARE(payload.value("opRequest").toString(), QStringLiteral("ui"));
    // Cars 3 and 5 went to 0 and car 4 kept the default 1, so the update touched the listed ids
    // and no others.
    QCOMPARE(sqlite(mainDbFile(), "SELECT group_concat(id||':'||available_for_runs) FROM cars;"),
             QStringLiteral("3:0,4:1,5:0"));

    // Neither probe has a quit action in this test, so the host has to be told to end over the
    // socket.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(20000));
    QCOMPARE(run.exitCode(), 0);
}

// One row leaves the settings store empty and the other fills it, which covers both sources of the
// two values.
void TestDatabaseProcess::loadComplete_sendsTopResultsParams_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("defaults") << false;
    QTest::newRow("stored") << true;
}

void TestDatabaseProcess::loadComplete_sendsTopResultsParams()
{
    QFETCH(bool, stored);
    // Given in UTC while the event carries local time, so the conversion is tested too: 08:30 UTC
    // becomes "2024-02-01 11:30:00" in a zone three hours ahead.
    const QDateTime start(QDate(2024, 2, 1), QTime(8, 30), Qt::UTC);
    if (stored) {
        QSettings s("ru.marvot42", "database_plugin");
        s.setValue("trackRecordsStart", start);
        s.setValue("trackRecordsMinimalTime", 30);
        // The host is another process and reads the settings from disk, so they must be written
        // out before it starts.
        s.sync();
    }
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    const QString log = app.addProbe("p.so", {{"received", QJsonArray{"top_results_params", "top_results_loaded"}},
                                              {"actions", QJsonArray{quitOn("top_results_loaded", 50)}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
    const QList<QJsonObject> params = eventsOf(log, "top_results_params");
    QCOMPARE(params.size(), 1);
    // Without settings the minimal time is 0 and the start is the epoch, also in local time: not
    // always "1970-01-01 00:00:00", but "1970-01-01 03:00:00" where the clock was three hours
    // ahead. Building it through toLocalTime() keeps the test independent of the machine's zone.
    const QJsonObject expected{
        {"topResultMinimalTime", stored ? 30 : 0},
        {"topResultStartDate", (stored ? start.toLocalTime() : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).toLocalTime())
                                   .toString("yyyy-MM-dd hh:mm:ss")}};
    // The whole object is compared, so an additional key in the payload fails the test as well.
    QCOMPARE(params.first().value("payload").toObject(), expected);
    QCOMPARE(params.first().value("module").toString(), QStringLiteral("database_plugin"));
    QCOMPARE(eventsOf(log, "top_results_loaded").size(), 1);
}

// Two writes have to fail here, the schema change at the start and the availability update, while
// the reads that follow them are still answered.
void TestDatabaseProcess::readOnlyFile_reportsErrorsAndCarriesOn()
{
    makeDatabase();
    // An older file (a column to add), and not writable even for root.
    sqlite(mainDbFile(), "ALTER TABLE run_results DROP COLUMN points; INSERT INTO cars (name,num,car_guid,car_update) "
                         "VALUES ('Sodi','1','{a}',0);");
    // Set only after the rows above are in, since sqlite3 could not write them afterwards. Needs a
    // file system with the flag and the right to set it, otherwise the test is skipped.
    if (!setImmutable(mainDbFile(), true))
        QSKIP("chattr +i is not supported on this file system");

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    // On load_complete the probe asks for one write and then for two reads. The login answer ends
    // the run, so a plug-in that stopped answering after the failed write would show up as a host
    // that does not exit in time.
    const QString log = app.addProbe("p.so", {{"moduleId", "gui_interface"},
                                              {"sent", QJsonArray{"read_cars_list", "update_cars", "db_login"}},
                                              {"received", QJsonArray{"cars_list_changed", "top_results_params", "db_login_status"}},
                                              {"actions", QJsonArray{
                                                   sendOn("load_complete", "update_cars",
                                                          {{"carsIdsList", QJsonArray{1}}, {"command", "set_availability"},
                                                           {"available", 0}}),
                                                   sendOn("load_complete", "read_cars_list"),
                                                   sendOn("load_complete", "db_login", {{"username", "admin"}, {"password", "3784"}}),
                                                   quitOn("db_login_status", 50)}}});
    QElapsedTimer t;
    t.start();
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(40000));
    QCOMPARE(run.exitCode(), 0);
    const QString output = run.output();
    setImmutable(mainDbFile(), false);

    // Reported, not hidden, and the plug-in went on answering.
    QVERIFY2(output.contains("database_plugin: schema: cannot write the database"), qPrintable(output));
    QVERIFY2(output.contains(QRegularExpression("database_plugin: update_cars: .*readonly")), qPrintable(output));
    QCOMPARE(eventsOf(log, "top_results_params").size(), 1);
    // This one list is the answer to read_cars_list. A second would mean that the failed update
    // was announced as if it had taken place.
    QCOMPARE(eventsOf(log, "cars_list_changed").size(), 1);
    QCOMPARE(eventsOf(log, "cars_list_changed").first().value("payload").toObject().value("cars").toArray().size(), 1);
    QCOMPARE(eventsOf(log, "db_login_status").first().value("payload").toObject().value("status").toString(),
             QStringLiteral("db_login_ok"));
    // The car still has the default 1 and the dropped column is still missing, so neither failed
    // write left a trace.
    QCOMPARE(sqlite(mainDbFile(), "SELECT available_for_runs FROM cars;"), QStringLiteral("1"));
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM pragma_table_info('run_results') WHERE name='points';"),
             QStringLiteral("0"));
}

void TestDatabaseProcess::lockedFile_startsWithinBound_andCarriesOn()
{
    makeDatabase();
    // Inserted before the lock is taken; afterwards this sqlite3 call would be refused as well.
    // The 1 in car_update is the mark checked at the end.
    sqlite(mainDbFile(), "INSERT INTO cars (name,num,car_guid,car_update) VALUES ('Sodi','1','{a}',1);");
    // Another program holds the write lock for the whole run.
    QProcess holder;
    holder.start("sqlite3", {mainDbFile()});
    QVERIFY(holder.waitForStarted());
    // BEGIN IMMEDIATE takes the write lock at once instead of at the first change. The SELECT
    // comes after it, so its output tells the test from which moment the lock is held.
    holder.write("BEGIN IMMEDIATE;\nSELECT 'locked';\n");
    QVERIFY(holder.waitForReadyRead(5000));

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    const QString log = app.addProbe("p.so", {{"sent", QJsonArray{"read_cars_list"}},
                                              {"received", QJsonArray{"cars_list_changed", "top_results_params"}},
                                              {"actions", QJsonArray{sendOn("load_complete", "read_cars_list"),
                                                                     quitOn("cars_list_changed", 50)}}});
    QElapsedTimer t;
    t.start();
    HostRun run(app);
    QVERIFY(run.start());
    // Longer than the 40 seconds allowed below, so that a start which is merely too slow fails
    // with its measured time instead of a plain "did not exit".
    QVERIFY(run.waitForExit(60000));
    const qint64 took = t.elapsed();
    QCOMPARE(run.exitCode(), 0);
    const QString output = run.output();
    // Closing its input makes sqlite3 exit, which rolls back the open transaction and frees the
    // file for the checks below.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));

    QVERIFY2(took < 40000, qPrintable(QString::number(took)));
    QVERIFY2(output.contains("\"BEGIN IMMEDIATE\" failed after 3 attempts"), qPrintable(output));
    // Both events rest on reading alone, which a held write lock does not prevent.
    QCOMPARE(eventsOf(log, "top_results_params").size(), 1);
    QCOMPARE(eventsOf(log, "cars_list_changed").size(), 1);
    // The change mark waits for a writable moment; nothing was journalled meanwhile.
    QCOMPARE(sqlite(mainDbFile(), "SELECT car_update FROM cars;"), QStringLiteral("1"));
    QVERIFY(QDir(LapvanePaths::dbJournalsDir()).entryList({"*.dbwrite"}, QDir::Files).isEmpty());
    // A file that could not be read for its lock is not taken for a damaged one.
    QVERIFY(QDir(LapvanePaths::dbDir()).entryList({"*_damaged_*"}, QDir::Files).isEmpty());
}

void TestDatabaseProcess::damagedFile_movedAsideUnchanged_reported_freshOneMade_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("goodCopy");
    // A fragment to look for in the reported reason, not the full text.
    QTest::addColumn<QString>("reason");
    QTest::newRow("0 bytes, no good copy") << true << false << "empty (0 bytes)";
    QTest::newRow("truncated, good copy") << false << true << "malformed";
}

// Damages a good file in one of two ways, starts the host on it and then follows the result
// through five places: the file moved aside, the new database, the last good copy, the bus event
// and the two logs.
void TestDatabaseProcess::damagedFile_movedAsideUnchanged_reported_freshOneMade()
{
    QFETCH(bool, empty);
    QFETCH(bool, goodCopy);
    QFETCH(QString, reason);
    makeDatabase();
    sqlite(mainDbFile(), "INSERT INTO cars (name,num,car_guid,car_update) VALUES ('Sodi','1','{a}',0);");
    const QString bak = mainDbFile() + "_bak";
    // A copy may be left from the first start, and the row without a good copy needs there to be
    // none.
    QFile::remove(bak);
    if (goodCopy)
        QVERIFY(QFile::copy(mainDbFile(), bak));
    // Taken before the cut, which leaves half plus 100 bytes. With 20 pages of 4096 bytes that is
    // 40960 + 100 = 41060, ten whole pages and a piece of the eleventh; without the 100 an even
    // number of pages would be cut exactly between two.
    const qint64 size = QFileInfo(mainDbFile()).size();
    // Cut in the middle of a page, as a full disk or a power cut leaves it.
    QCOMPARE(QProcess::execute("truncate", {"-s", QString::number(empty ? 0 : size / 2 + 100), mainDbFile()}), 0);
    // Shows that the cut really did harm. The empty file is left out because SQLite takes 0 bytes
    // for a valid database without tables, and its check would answer "ok".
    if (!empty)
        QVERIFY(sqlite(mainDbFile(), "PRAGMA quick_check;") != QStringLiteral("ok"));
    // Taken after the damage, so the comparison below is with the broken bytes. It has a folder of
    // its own, away from the names the plug-in works with.
    QTemporaryDir keep;
    const QString original = keep.path() + "/original.sqlite";
    QVERIFY(QFile::copy(mainDbFile(), original));

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(databasePlugin));
    const QString log = app.addProbe("p.so", {{"sent", QJsonArray{"read_cars_list"}},
                                              {"received", QJsonArray{"database_damaged", "cars_list_changed"}},
                                              {"actions", QJsonArray{sendOn("load_complete", "read_cars_list"),
                                                                     quitOn("cars_list_changed", 50)}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);

    // Moved aside byte for byte, under a dated name next to the new file.
    const QStringList moved = QDir(LapvanePaths::dbDir()).entryList({"lapvane.sqlite_damaged_*"}, QDir::Files);
    QCOMPARE(moved.size(), 1);
    // The pattern ends right after the seconds, so a numbered name such as "..._2" would not
    // match: no earlier file has the dated name here.
    QVERIFY2(QRegularExpression("^lapvane\\.sqlite_damaged_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d$")
                 .match(moved.first()).hasMatch(), qPrintable(moved.first()));
    const QString movedPath = LapvanePaths::dbDir() + "/" + moved.first();
    QCOMPARE(QProcess::execute("cmp", {original, movedPath}), 0);

    // A fresh database in its place, with the built-in rows and none of the old ones.
    QCOMPARE(sqlite(mainDbFile(), "PRAGMA quick_check;"), QStringLiteral("ok"));
    QCOMPARE(sqlite(mainDbFile(), "SELECT username FROM users;"), QStringLiteral("admin"));
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM cars;"), QStringLiteral("0"));
    // The good copy is kept as it was, never replaced by the new file's.
    if (goodCopy)
        QCOMPARE(sqlite(bak, "SELECT name FROM cars;"), QStringLiteral("Sodi"));

    // The bus event, once, before the plug-in answers anything.
    const QList<QJsonObject> events = eventsOf(log, "database_damaged");
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value("module").toString(), QStringLiteral("database_plugin"));
    const QJsonObject payload = events.first().value("payload").toObject();
    QCOMPARE(payload.value("file").toString(), mainDbFile());
    QCOMPARE(payload.value("movedTo").toString(), movedPath);
    QVERIFY2(payload.value("reason").toString().contains(reason), qPrintable(payload.value("reason").toString()));
    // Without a good copy the field is an empty string, and the message has to agree with it: it
    // either names the copy or says there is none.
    QCOMPARE(payload.value("lastGoodCopy").toString(), goodCopy ? bak : QString());
    const QString message = payload.value("message").toString();
    QVERIFY2(message.contains(movedPath), qPrintable(message));
    QCOMPARE(message.contains(bak), goodCopy);
    QCOMPARE(message.contains("there is no good copy"), !goodCopy);
    QCOMPARE(eventsOf(log, "cars_list_changed").size(), 1);

    // The same line in the system log and on the console.
    QVERIFY2(run.output().contains("database_plugin: " + message), qPrintable(run.output()));
    // The files below the logs folder are read together, so the test need not know which of them
    // the line went to.
    QString sysLog;
    QDirIterator it(LapvanePaths::logsDir(), {"*.syslog"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        sysLog += QString::fromUtf8(f.readAll());
    }
    QVERIFY2(sysLog.contains("database_plugin: database_damaged: "), qPrintable(sysLog));
    QVERIFY2(sysLog.contains(movedPath), qPrintable(sysLog));
}

QTEST_GUILESS_MAIN(TestDatabaseProcess)
#include "tst_databaseprocess.moc"
