// The race tab's print buttons in the real lapvane-qt: a probe in the main window's place opens
// a race, clicks the buttons by name and reads the print requests on the bus.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"
#include "vexorace.h"
#ifdef RACE_TAB_CUPS
#include "printtesthelpers.h"
#endif

#include <QJsonDocument>
#include <QProcess>
#include <QSettings>

#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

QList<QJsonObject> named(const QString &log, const QString &event)
{
    // The log is read anew on each call, so waitFor() can poll with it. Names starting with "__",
    // such as __clicked, are the probe's own answers and pass whatever their module; bus events
    // count only when race_plugin sent them.
    QList<QJsonObject> out;
    for (const QJsonObject &e : eventsNamed(readJsonLines(log), event))
        if (event.startsWith("__") || e.value("module").toString() == "race_plugin")
            out << e;
    return out;
}

QString sqlite(const QString &sql)
{
    // Works on the database file from outside the application, so it sees what was really stored.
    return sqliteQuery(VexoRace::mainDatabaseFile(), sql);
}

QJsonObject lastPayload(const QString &log, const QString &event, const QString &module)
{
    // Searched from the end for the newest payload of that module. With none yet the result is an
    // empty object, so callers read numbers with toInt(-1) where 0 would be a real answer.
    const QList<QJsonObject> all = eventsNamed(readJsonLines(log), event);
    for (int i = all.size() - 1; i >= 0; --i)
        if (all.at(i).value("module").toString() == module)
            return all.at(i).value("payload").toObject();
    return QJsonObject();
}

QJsonObject hit(int transponderId, qint64 ts)
{
    // ts is in milliseconds since the epoch. Line and battery voltage are the same for all hits;
    // only the transponder and the time tell them apart.
    return {{"transponderId", transponderId}, {"hitTimestamp", ts}, {"lineId", 0}, {"batteryVoltage", 3000}};
}

} // namespace

// Each test puts plug-ins and probes into a temporary application folder, starts the host on it,
// steers it through the probe's socket and reads the results from the probe's log. Every step
// waits for a logged event, because the host works on its own time.
class TestRaceTabPrintSystem : public QObject
{
    Q_OBJECT
private slots:
    void printButtons_sendPrintDocumentOnTheBus();
    void runResults_printedFromTheStoredRunLog();
};

void TestRaceTabPrintSystem::printButtons_sendPrintDocumentOnTheBus()
{
    // Removes the whole data directory so that no earlier database is found; it must happen before
    // the host starts. Run this with a throwaway HOME.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    // Declared before the folder and the host, so it is destroyed after them and the files stay in
    // place while the host is using them.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-race-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/gui.sock");
    // Each bus event this test waits for is named in the received list; a new wait needs its event
    // added there.
    const QString log = app.addProbe(
        QStringLiteral("gui.so"),
        {{"moduleId", "gui_interface"}, {"controlSocket", control},
         {"sent", QJsonArray{"clicked"}},
         {"received", QJsonArray{"insert_tab", "race_mode", "print_document"}}});
    // Set before the host starts so that the host inherits it; the checks below compare Russian
    // texts.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    HostRun host(app);
    QVERIFY(host.start());
    // Nothing can be sent until the probe reports that its control socket is ready.
    QVERIFY(waitFor([&] { return !named(log, "__control_ready").isEmpty(); }, 20000));

    QVERIFY(sendToProbe(control, {{"module", "gui_interface"}, {"event", "clicked"},
                                  {"payload", QJsonObject{{"key", "new_race"}}}}));
    QVERIFY(waitFor([&] { return !named(log, "race_mode").isEmpty(); }, 15000));

    // No run is shown yet: the seating list has nothing to print, the results go out empty.
    QVERIFY(sendToProbe(control, {{"click", "pbPrintStartingList"}}));
    // The first click has to be answered before the second is sent. That fixes the order and
    // leaves the seating list its chance to publish a request, which the count below would catch.
    QVERIFY(waitFor([&] { return named(log, "__clicked").size() == 1; }, 10000));
    QVERIFY(sendToProbe(control, {{"click", "pbPrintRace"}}));
    QVERIFY(waitFor([&] { return !named(log, "print_document").isEmpty(); }, 10000));
    const QList<QJsonObject> prints = named(log, "print_document");
    QCOMPARE(prints.size(), 1);
    // Both buttons were found and could be clicked, so the missing request for the seating list is
    // not due to a failed click.
    for (const QJsonObject &c : named(log, "__clicked"))
        QVERIFY(c.value("ok").toBool());

    const QJsonObject p = prints.first().value("payload").toObject();
    QCOMPARE(p.value("moduleName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("templateName").toString(), QStringLiteral("race_results"));
    QCOMPARE(p.value("preview").toBool(), true);
    QCOMPARE(p.value("keepTemplate").toBool(), true);
    const QJsonObject table = p.value("race_results").toObject();
    // The columns are sent even when there are no rows.
    QCOMPARE(table.value("tableHeaders").toArray().size(), 10);
    QCOMPARE(table.value("tableData").toArray(), QJsonArray());
    QVERIFY(table.value("tableCaption").toString().startsWith(QStringLiteral("Сортировка: ")));
    const QJsonObject params = p.value("printParams").toObject();
    // A new race carries its default name.
    QCOMPARE(params.value("_RACENAME").toString(), QStringLiteral("Новая гонка"));
    QCOMPARE(params.value("_RACEDATE").toString(), QDate::currentDate().toString("dd.MM.yyyy"));

    // The host is asked to quit through the probe and has to end by itself within the time given.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

void TestRaceTabPrintSystem::runResults_printedFromTheStoredRunLog()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    // The timing plug-in's settings are kept by QSettings and not in the database, so they are
    // cleared separately; values left from an earlier run could change how laps are counted.
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-race-plugin.so")));
    // Beside a private cupsd the preview is printed too; elsewhere the bus request is the end.
    bool onPaper = false;
#ifdef RACE_TAB_CUPS
    onPaper = PrintTest::haveCups();
#endif
    // Without the print plug-in the test ends at the print_results request, and the spooling part
    // at the end is skipped.
    if (onPaper)
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-print-plugin.so")));
    const QString gui = tmp.path() + QStringLiteral("/gui.sock");
    const QString web = tmp.path() + QStringLiteral("/web.sock");
    // The main window's stand-in keeps a window open, or the host quits with the archive dialog.
    const QString log = app.addProbe(
        QStringLiteral("gui.so"),
        {{"moduleId", "gui_interface"}, {"controlSocket", gui}, {"mainWidget", true},
         {"sent", QJsonArray{"clicked", "transponder_hit"}},
         {"received", QJsonArray{"race_mode", "get_active_run_info", "start_decoder_server", "start_run",
                                 "refresh_run_info", "refresh_run_results", "run_closed", "run_saved_to_db", "get_run_log",
                                 "print_results"}}});
    // The second probe takes the web server's place and sends the command that closes the run.
    const QString webLog = app.addProbe(
        QStringLiteral("web.so"), {{"moduleId", "online_server"}, {"controlSocket", web},
                                   {"sent", QJsonArray{"remote_control_data"}},
                                   {"received", QJsonArray{"remote_control_answer"}}});
    qputenv("LC_ALL", "ru_RU.UTF-8");
    {
        // The first start makes the database.
        HostRun first(app);
        QVERIFY(first.start());
        // This event serves as the sign that start-up has got far enough; the database exists by
        // then. The host is closed again before the test writes to the file.
        QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "start_decoder_server").isEmpty(); }, 30000));
        QVERIFY(sendToProbe(gui, {{"quit", true}}));
        QVERIFY(first.waitForExit(30000));
    }
    sqlite(QStringLiteral("INSERT INTO cars(name,num,transponder_id) VALUES('Kart',1,3001);"
                          "INSERT INTO cars(name,num,transponder_id) VALUES('Kart',2,3002);"));
    // The seats below name their karts as carId i + 1, so the two rows must have got the ids 1 and
    // 2.
    QCOMPARE(sqlite(QStringLiteral("SELECT group_concat(id) FROM cars;")), QStringLiteral("1,2"));
    {
        // Two racers seated in the two karts of the race's only run.
        VexoRace race;
        // The race is stored once while empty and again when filled. The object goes out of scope
        // before the second host starts.
        QVERIFY(race.saveRace(false, true));
        QJsonArray seats, racers;
        const QStringList names{QStringLiteral("Антонов"), QStringLiteral("Борисов")};
        // Counts on a new race numbering its racers 0 and 1: i is used as the competitor id both
        // for the name and for the seating.
        for (int i = 0; i < 2; ++i) {
            race.addRacer(-1, -1, false);
            race.setRacerName(i, names.at(i), false);
            // The seats are created empty; seatRacers() then puts the racers in.
            seats.append(QJsonObject{{"carId", i + 1}, {"num", QString::number(i + 1)}, {"model", "Kart"},
                                     {"competitorId", -1}, {"pilotId", -1}, {"clientId", -1}});
            racers.append(QJsonObject{{"competitorId", i}, {"pilotId", -1}, {"clientId", -1}, {"name", names.at(i)}});
        }
        race.addRun({{"runName", "Финал"}, {"preset", seats}}, false);
        race.seatRacers({{"content", "racers"}, {"racers", racers}}, 0, 0);
        QVERIFY(race.saveRace(false, false));
    }

    // Both starts write to the same log. start_decoder_server is there already from the first one,
    // so without this mark the wait below would succeed before the second host was up.
    const int secondStart = readJsonLines(log).size();
    // Looks only at lines from the second start and, unlike named(), does not filter by module.
    auto since = [&](const QString &event) {
        QList<QJsonObject> out;
        const QJsonArray lines = readJsonLines(log);
        for (int i = secondStart; i < lines.size(); ++i)
            if (lines.at(i).toObject().value("event").toString() == event)
                out << lines.at(i).toObject();
        return out;
    };
    HostRun host(app);
    QVERIFY(host.start());
    QVERIFY(waitFor([&] { return !since("start_decoder_server").isEmpty(); }, 30000));
    QVERIFY(sendToProbe(gui, {{"module", "gui_interface"}, {"event", "clicked"},
                              {"payload", QJsonObject{{"key", "load_race"}}}}));
    // The double click is repeated on each poll, since the archive dialog and its list may not be
    // there yet. The race's question about the active run shows that it has been opened.
    QVERIFY(waitFor([&] {
        sendToProbe(gui, {{"doubleClick", "tvRaces"}, {"row", 0}, {"column", 0}});
        return !since("get_active_run_info").isEmpty();
    }, 20000));

    // The run's button is enabled once the timing service has answered about the active run, which
    // may come after the request seen above. A click on the disabled button is answered "ok": false
    // and tried again; a second click on the enabled one would close the run it opened.
    int clicks = 0;
    // One click is in flight at a time. With no clicks the first is sent; while 1 click has 0
    // answers nothing happens; an answer of false makes it 1 to 1 and sends the second; an answer
    // of true ends the wait. Testing clicks == 0 first also keeps last() away from an empty list.
    QVERIFY(waitFor([&] {
        QList<QJsonObject> answers;
        for (const QJsonObject &c : since("__clicked"))
            if (c.value("name").toString() == QLatin1String("pbRunControl"))
                answers << c;
        if (answers.size() == clicks && (clicks == 0 || !answers.last().value("ok").toBool())) {
            sendToProbe(gui, {{"click", "pbRunControl"}});
            ++clicks;
        }
        return !answers.isEmpty() && answers.last().value("ok").toBool();
    }, 20000));
    // Named on failure: whether the race asked for the start and what the timing service last said.
    QVERIFY2(waitFor([&] { return lastPayload(log, "refresh_run_info", "timing_plugin").value("raceRunId").toInt(-1) == 0; },
                     30000),
             qPrintable(QStringLiteral("start_run asked %1 time(s), last run info %2")
                            .arg(since("start_run").size())
                            .arg(QString::fromUtf8(QJsonDocument(lastPayload(log, "refresh_run_info", "timing_plugin"))
                                                       .toJson(QJsonDocument::Compact)))));
    // The same id must turn up later in the runs table and in the request for the run log.
    const int runId = lastPayload(log, "refresh_run_info", "timing_plugin").value("runId").toInt(-1);
    QVERIFY(runId > 0);
    // Three laps each, just over the minimal lap time, from a moment after the start on.
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 500;
    // Four crossings make three laps. Kart 3001 passes at t0 + 0, 3500, 7000 and 10500 ms, kart
    // 3002 at t0 + 300, 3900, 7500 and 11100 ms, so the laps last 3.5 and 3.6 seconds. All are
    // sent in one event, most of them with times still ahead of the clock.
    QJsonArray hits;
    for (int lap = 0; lap < 4; ++lap)
        hits << hit(3001, t0 + lap * 3500) << hit(3002, t0 + 300 + lap * 3600);
    QVERIFY(sendToProbe(gui, {{"module", "gui_interface"}, {"event", "transponder_hit"},
                              {"payload", QJsonObject{{"hits", hits}}}}));
    QVERIFY(waitFor([&] {
        const QJsonArray results = lastPayload(log, "refresh_run_results", "timing_plugin").value("results").toArray();
        int done = 0;
        // Counts racers with at least three laps; both have to get there before the run is closed.
        for (const QJsonValue &r : results)
            done += r.toObject().value("laps").toInt() >= 3 ? 1 : 0;
        return done == 2;
    }, 40000));

    // Stopped as the web scoreboard's run control does; the timing service stores the run.
    QVERIFY(sendToProbe(web, {{"module", "online_server"}, {"event", "remote_control_data"},
                              {"payload", QJsonObject{{"request", "doRaceRunStart"}, {"command", "doCloseRun"},
                                                      {"raceRunId", 0}}}}));
    // Both events are needed: the query below reads the database, so it has to wait for the run to
    // be saved and not just closed.
    QVERIFY(waitFor([&] { return !since("run_closed").isEmpty() && !since("run_saved_to_db").isEmpty(); }, 30000));
    // One row with the id announced at the start; a second stored run would add a line and fail
    // the comparison.
    QCOMPARE(sqlite(QStringLiteral("SELECT id FROM runs;")), QString::number(runId));

    // The print button asks the timing service for the stored log; the answer goes to print.
    QVERIFY(waitFor([&] {
        // Clicking stops as soon as the request for the log has been seen, so a slow answer does
        // not lead to further requests.
        if (since("get_run_log").isEmpty())
            sendToProbe(gui, {{"click", "buttonPrintResults"}});
        return !since("print_results").isEmpty();
    }, 30000));
    const QJsonObject ask = since("get_run_log").first();
    // since() takes events from any module, so the sender is checked here.
    QCOMPARE(ask.value("module").toString(), QStringLiteral("race_plugin"));
    QCOMPARE(ask.value("payload").toObject().value("runId").toInt(), runId);
    const QJsonObject print = since("print_results").first().value("payload").toObject();
    QCOMPARE(print.value("printParams").toObject().value("_RUNNAME").toString(), QStringLiteral("Финал"));
    QCOMPARE(print.value("preview").toBool(), true);
    QStringList printed;
    for (const QJsonValue &v : print.value("runResultsRace").toArray())
        printed << v.toObject().value("name").toString();
    // The finishing order is not what is tested, so the names are sorted before the comparison.
    printed.sort();
    QCOMPARE(printed, (QStringList{"Антонов", "Борисов"}));
    for (const QJsonValue &v : print.value("runResultsRace").toArray())
        QVERIFY(!v.toObject().value("lapsList").toArray().isEmpty());
    // This probe is needed for its socket; its log is not read.
    Q_UNUSED(webLog);

#ifdef RACE_TAB_CUPS
    if (onPaper) {
        // The print plug-in shows the preview; printing it sends one job to the default queue.
        const int before = PrintTest::spooledDocuments().size();
        // The click is repeated until the number of spooled documents grows, because the preview
        // may take a while to open.
        QVERIFY(waitFor([&] {
            sendToProbe(gui, {{"click", "pbPrintAndClose"}});
            return PrintTest::spooledDocuments().size() > before;
        }, 30000));
        // Polled as well, since a document can be listed before its content is complete.
        QVERIFY(waitFor([&] {
            const QString text = PrintTest::pdfText(PrintTest::spooledDocuments().last());
            return text.contains(QStringLiteral("Антонов")) && text.contains(QStringLiteral("Борисов"));
        }, 30000));
    }
#endif

    QVERIFY(sendToProbe(gui, {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
}

// The test program runs no part of the tab itself; the tab lives in the host. The .moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestRaceTabPrintSystem)
#include "tst_racetabprintsystem.moc"
