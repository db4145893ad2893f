// The garage inside the real lapvane-qt with the database and main-GUI plug-ins; probes press the
// garage's menu entry and play the timing service, the online results server and the remote
// service link. The database is
// read from outside with sqlite3.
#include <lapvanepaths.h>
#include <testsupport.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

// Queries the database file under dbDir() from outside the host, so a check sees what has reached
// the disk and not what a plug-in holds in memory.
QString sqlite(const QString &statement)
{
    return sqliteQuery(LapvanePaths::dbDir() + "/lapvane.sqlite", statement);
}

// Reads the log again on each call, which is what lets waitFor poll it. The result covers the run
// so far, so first() gives the earliest event of that name and last() the newest.
QList<QJsonObject> eventsOf(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

} // namespace

class TestGarageProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // One long scenario whose steps build on each other: the first start makes the schema, the
    // seeded rows make kart 3 overdue, and the later messages change those same rows. A step moved
    // or dropped changes what the following ones find.
    void garageOnTheBus()
    {
        // An empty data directory forces the first start to create the database, and keeps the
        // fixed ids inserted below from colliding with rows left by an earlier run.
        QDir(LapvanePaths::dataDir()).removeRecursively();
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-garage-plugin.so")));
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-main-gui-plugin.so")));

        // The first start creates the database; the karts and their use go in between.
        {
            // This probe asks the host to quit on load_complete, so the first run ends by itself
            // and waitForExit can return.
            const QString log = app.addProbe("zquit.so", {{"moduleId", "quitter"},
                                                          {"actions", QJsonArray{QJsonObject{{"on", "load_complete"}, {"quit", true}}}}});
            HostRun first(app);
            QVERIFY(first.start());
            QVERIFY(first.waitForExit(30000));
            // The probe and its JSON must both go before the second start, or the host would be
            // told to quit again as soon as loading completes.
            QFile::remove(app.pluginsDir() + "/zquit.so");
            QFile::remove(app.pluginsDir() + "/zquit.so.probe.json");
            Q_UNUSED(log);
        }
        // The chain of kart 3 was done at 09:00 and its two laps follow at 10:00 and 10:01, so
        // both count against the limit of 1. Kart 4 starts with its flag at 0 for the remote
        // switch later. The closing SELECT gives the comparison an output to check.
        QCOMPARE(sqlite("INSERT INTO cars (id,num,name,available_for_runs) VALUES (3,'3','Sodi',1),(4,'4','Sodi',0);"
                        "INSERT INTO service_operations (id,operation_name) VALUES (2,'Цепь');"
                        "INSERT INTO service_reglament (model,operation_id,laps_limit) VALUES ('Sodi',2,1);"
                        "INSERT INTO maintainance (car_id,operation_id,operation_time,operation_state) "
                        "VALUES (3,2,'2024-05-01T09:00:00.000',1);"
                        "INSERT INTO laps (run_id,lap_id,car_id,lap_timestamp,sum_sectors) VALUES "
                        "(1,1,3,'2024-05-01T10:00:00.000',60000),(1,2,3,'2024-05-01T10:01:00.000',61000);"
                        "SELECT count(*) FROM cars;"),
                 QStringLiteral("2"));

        const QString guiControl = tmp.path() + "/gui.sock";
        // Events the test injects through the control socket are named under "sent"; events it
        // looks up in the log are named under "received". The other probes follow the same
        // pattern.
        const QString guiLog = app.addProbe("gui.so", {{"moduleId", "menu_probe"}, {"controlSocket", guiControl},
                                                       {"sent", QJsonArray{"clicked", "send_settings_dialogs"}},
                                                       {"received", QJsonArray{"insert_tab", "close_tab", "settings_dialog"}}});
        const QString timingControl = tmp.path() + "/timing.sock";
        const QString timingLog = app.addProbe("timing.so", {{"moduleId", "timing_plugin"}, {"controlSocket", timingControl},
                                                             {"sent", QJsonArray{"run_saved_to_db"}}});
        const QString onlineControl = tmp.path() + "/online.sock";
        const QString onlineLog = app.addProbe("online.so", {{"moduleId", "online_server"}, {"controlSocket", onlineControl},
                                                             {"sent", QJsonArray{"remote_control_data"}},
                                                             {"received", QJsonArray{"remote_control_answer"}}});
        // This probe has no control socket because it is only listened to, so the readiness wait
        // below leaves it out.
        const QString remoteLog = app.addProbe("remote.so", {{"moduleId", "remoteservice_plugin"},
                                                             {"received", QJsonArray{"update_pending_service",
                                                                                     "remote_service_move_to_archive",
                                                                                     "update_remote_service",
                                                                                     "add_remote_service"}}});
        Q_UNUSED(timingLog);
        HostRun run(app);
        QVERIFY(run.start());
        // Each control socket must be up before the first sendToProbe, otherwise there is nobody
        // to take the message.
        QVERIFY(waitFor([&] { return !eventsOf(guiLog, "__control_ready").isEmpty()
                                     && !eventsOf(timingLog, "__control_ready").isEmpty()
                                     && !eventsOf(onlineLog, "__control_ready").isEmpty(); }, 20000));
        // At start the garage asks the online service for its data.
        QVERIFY(waitFor([&] { return !eventsOf(remoteLog, "update_remote_service").isEmpty(); }, 10000));
        // The sender's name sits on the event itself, beside the payload and not inside it.
        QCOMPARE(eventsOf(remoteLog, "update_remote_service").first().value("module").toString(),
                 QStringLiteral("garage_plugin"));

        QVERIFY(sendToProbe(guiControl, {{"event", "clicked"}, {"payload", QJsonObject{{"key", "show_garage"}}}}));
        QVERIFY(waitFor([&] { return !eventsOf(guiLog, "insert_tab").isEmpty(); }, 10000));
        QCOMPARE(eventsOf(guiLog, "insert_tab").first().value("payload").toObject().value("index").toInt(), 0);

        // A saved run recounts: car 3 has driven two laps since its chain was done, over the limit of 1.
        QVERIFY(sendToProbe(timingControl, {{"event", "run_saved_to_db"}}));
        // The recount runs in the host process, so its result can only be awaited. The newest
        // event is read, in case more than one has been logged by then.
        QVERIFY(waitFor([&] { return !eventsOf(remoteLog, "update_pending_service").isEmpty(); }, 20000));
        const QJsonObject pending = eventsOf(remoteLog, "update_pending_service").last().value("payload").toObject();
        const QJsonArray due = pending.value("servicePendingList").toArray();
        // Kart 4 is of the same model and under the same limit, but it has no laps and must not
        // appear in the list.
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.at(0).toObject().value("carId").toInt(), 3);
        QCOMPARE(due.at(0).toObject().value("opName").toString(), QStringLiteral("Цепь"));

        // A service done on the online service is stored and archived there, without an answer.
        const QJsonArray done{QJsonObject{{"id", 91}, {"carId", 3}, {"opId", 2},
                                          {"opDoneDateTime", "2024-05-02T08:00:00Z"}, {"comment", "remote"}}};
        // Here "data" is a string holding the JSON text of an array, while the switch message
        // further down passes an object.
        QVERIFY(sendToProbe(onlineControl, {{"event", "remote_control_data"},
                                            {"payload", QJsonObject{{"msg", "service_operation_done"},
                                                                    {"data", QString::fromUtf8(QJsonDocument(done).toJson(QJsonDocument::Compact))}}}}));
        QVERIFY(waitFor([&] { return !eventsOf(remoteLog, "remote_service_move_to_archive").isEmpty(); }, 20000));
        // The archive request carries the online id 91, the same number that the next check finds
        // in remote_id.
        QCOMPARE(eventsOf(remoteLog, "remote_service_move_to_archive").first().value("payload").toObject(),
                 (QJsonObject{{"idList", QJsonArray{91}}}));
        // The incoming time ends in Z and has no milliseconds. It is stored with the hour
        // unchanged, as 08:00:00.000 without the Z, which is the form of the seeded times.
        QCOMPARE(sqlite("SELECT remote_id||'|'||operation_time||'|'||operation_state FROM maintainance WHERE remote_id=91;"),
                 QStringLiteral("91|2024-05-02T08:00:00.000|1"));

        // A remote switch of kart 4: the database plug-in stores the flag, the answer goes back.
        QVERIFY(sendToProbe(onlineControl, {{"event", "remote_control_data"},
                                            {"payload", QJsonObject{{"msg", "switchCarAvailability"},
                                                                    {"data", QJsonObject{{"carId", 4}}}, {"sinkId", 7}}}}));
        // Kart 4 was seeded with 0, so one switch must report carAvailable as true.
        QVERIFY(waitFor([&] { return !eventsOf(onlineLog, "remote_control_answer").isEmpty(); }, 10000));
        QCOMPARE(eventsOf(onlineLog, "remote_control_answer").first().value("payload").toObject(),
                 (QJsonObject{{"req_answ", QJsonObject{{"status", "ok"}, {"carId", 4}, {"carAvailable", true}, {"sinkId", -1}}},
                              {"sinkId", -1}}));
        // Polled, since the answer alone does not prove that the database plug-in has already
        // written the flag.
        QVERIFY(waitFor([&] { return sqlite("SELECT available_for_runs FROM cars WHERE id=4;") == QLatin1String("1"); }, 10000));
        QCOMPARE(eventsOf(onlineLog, "remote_control_answer").size(), 1); // the service record got none

        // The quit goes through a probe so that the host shuts down in its normal way and its exit
        // code can be checked.
        QVERIFY(sendToProbe(guiControl, {{"quit", true}}));
        QVERIFY(run.waitForExit(30000));
        QCOMPARE(run.exitCode(), 0);
    }
};

// The widgets live in the host process, so the test itself needs only a core application. The moc
// include that follows is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestGarageProcess)
#include "tst_garageprocess.moc"
