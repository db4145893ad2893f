// The timing plug-in's commands inside the real lapvane-qt, driven and watched by a probe on
// the bus: a run killed mid-way is rebuilt from its journal on the next start, and a rebuilt
// run is stored again in full by the database plug-in.
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace TestSupport;

namespace {

const QString timingPlugin = QStringLiteral("lapvane-timing-plugin.so");

// Keeps the payloads of one event, and only those sent under the module name "timing_plugin", in
// the order eventsNamed yields them. The log is read afresh on every call, so a waitFor condition
// that calls this sees lines added since its last poll. Events sent under another module name,
// such as "run_log_loaded" in the tests below, must be looked up with eventsNamed instead.
QList<QJsonObject> named(const QString &log, const QString &event)
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : eventsNamed(readJsonLines(log), event)) {
        if (o.value("module").toString() == QLatin1String("timing_plugin"))
            out.append(o.value("payload").toObject());
    }
    return out;
}

// Wraps a payload in the module, event and payload shape of a bus message, with the desk probe as
// the sender. A command without arguments, such as "close_run", goes out with an empty payload
// object.
QJsonObject busCommand(const QString &event, const QJsonObject &payload = QJsonObject())
{
    return {{"module", "desk_probe"}, {"event", event}, {"payload", payload}};
}

// A "transponder_hit" payload is a list, so one message can carry passings of several karts. The
// tests count acknowledgements and refreshes per message, not per passing.
QJsonObject hits(const QJsonArray &entries)
{
    return {{"hits", entries}};
}

// The time is in milliseconds since the epoch, like LapvaneClock's. The battery value is constant
// because no check here depends on it; the line stays 0 except for the pit entry in the first
// test.
QJsonObject hit(int transponderId, qint64 ts, int line = 0)
{
    return {{"transponderId", transponderId}, {"hitTimestamp", ts}, {"lineId", line}, {"batteryVoltage", 3000}};
}

// Two karts, with transponders 100 and 101. The expected competitor counts of 2 rest on this list
// and on the passings sent, and both numbers start with 1, which the journal count in the torn
// journal test relies on.
const QJsonArray carsList{QJsonObject{{"id", 1}, {"num", "7"}, {"name", "Sodi"}, {"transponderId", 100}},
                          QJsonObject{{"id", 2}, {"num", "8"}, {"name", "Sodi"}, {"transponderId", 101}}};

// A desk-like probe that answers the cars list request as the database plug-in would.
QString addDesk(AppFolder &app, const QString &control)
{
    // Returns the path of the log that the tests poll. The reply to "read_cars_list" is sent under
    // the name "gui_interface", not the probe's own. The "requester" flag goes with the
    // "__requester" event, from which two tests take the sender value that "get_run_log" needs.
    return app.addProbe(
        QStringLiteral("desk.so"),
        {{"moduleId", "desk_probe"}, {"controlSocket", control},
         {"requester", true},
         {"sent", QJsonArray{"start_run", "transponder_hit", "cars_list_changed", "insert_hit", "delete_hit",
                             "rebuild_and_clean_run", "update_comment", "get_run_log", "close_run",
                             "load_run_from_archive", "set_penalty"}},
         {"received", QJsonArray{"read_cars_list", "refresh_run_info", "refresh_run_results", "run_updated",
                                 "run_recovery_done", "start_decoder_server", "editing_run_mode", "run_saved_to_db",
                                 "runs_archive_update", "ack_transponder_hit"}},
         {"actions", QJsonArray{QJsonObject{{"on", "read_cars_list"},
                                            {"send", QJsonObject{{"module", "gui_interface"},
                                                                 {"event", "cars_list_changed"},
                                                                 {"payload", QJsonObject{{"cars", carsList}}}}}}}}});
}

} // namespace

// The tests talk to a real host process only through the probe's control socket and read results
// from its log, the journals, the database and the host's output. Commands are sent only after
// "start_decoder_server" has been seen, which the tests take as the sign that the plug-in is up
// and any recovery is over.
class TestTimingCommandsProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void killedMidRun_restartRebuildsRunFromJournal();
    void tornJournal_recoveredTwice_keepsEveryPassing();
    void failedStore_journalStoredAtNextStart();
    void stopSignal_duringLiveRun_storesRunAndLeavesNoJournal_data();
    void stopSignal_duringLiveRun_storesRunAndLeavesNoJournal();
    void rebuildAndClean_storesAgainInFull();
    void getRunLog_reachesOnlyTheRegisteredRequester();
    void reloadWhileStoring_readsTheEditAndKeepsTheFreshCopy();
};

void TestTimingCommandsProcess::init()
{
    // Qt Test calls init() before each test function and again before each data row. Journals, the
    // database and logs live under LapvanePaths and not in the temporary folders, so a journal
    // left by one test would otherwise be recovered by the host of the next.
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QSettings(QStringLiteral("ru.marvot42"), QStringLiteral("timing_plugin")).clear();
}

void TestTimingCommandsProcess::killedMidRun_restartRebuildsRunFromJournal()
{
    // Declared outside the block because the first host, its folder and its log are gone when the
    // block ends, while the comparison with the rebuilt run comes after it.
    QJsonObject before;
    int runId = -1;
    {
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(timingPlugin));
        const QString control = tmp.path() + QStringLiteral("/desk.sock");
        const QString log = addDesk(app, control);
        HostRun run(app);
        QVERIFY(run.start());
        QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
        // The data directory was just emptied, so there is nothing to recover. This makes the
        // single "run_recovery_done" of the second start meaningful.
        QVERIFY(named(log, "run_recovery_done").isEmpty());

        QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Endurance"}})));
        QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
        runId = named(log, "refresh_run_info").last().value("runId").toInt();
        // Passings from the start on (the run takes none from before its start).
        const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
        for (int lap = 0; lap < 8; ++lap) {
            QJsonArray batch{hit(100, t0 + lap * 61000), hit(101, t0 + 2000 + lap * 63000)};
            if (lap == 3)
                batch.append(hit(100, t0 + lap * 61000 + 25000, 3)); // pit entry
            QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits(batch))));
        }
        // The flag is dated t0 + 244500, half a second after kart 100's crossing at t0 + 244000
        // and before kart 101's at t0 + 254000, so it falls between passings already sent. The
        // replay has to bring back this inserted entry as well as the plain passings.
        QVERIFY(sendToProbe(control, busCommand("insert_hit", {{"runId", runId}, {"flag", "YELLOW"},
                                                               {"timestamp", t0 + 4 * 61000 + 500}})));
        QVERIFY(sendToProbe(control, busCommand("update_comment", {{"runId", -1}, {"command", "ADD"},
                                                                   {"commentText", "Wet track"}})));
        // An update lists only laps that changed: the newest one with laps names a lap.
        QJsonArray laps;
        QVERIFY(waitFor([&] {
            for (const QJsonObject &u : named(log, "run_updated")) {
                if (!u.value("laps").toArray().isEmpty())
                    laps = u.value("laps").toArray();
            }
            return !laps.isEmpty();
        }, 5000));
        // The default of -1 turns a missing "lapId" into a failure on the next line; a plain
        // toInt() would give 0, which passes as an id.
        const int lapId = laps.last().toObject().value("lapId").toInt(-1);
        QVERIFY(lapId >= 0);
        // Counted before the deletion is sent, so that the wait below asks for two further
        // results: one for the deletion and one for the last batch.
        const int resultsSoFar = named(log, "refresh_run_results").size();
        QVERIFY(sendToProbe(control, busCommand("delete_hit", {{"runId", runId}, {"runLapId", lapId}})));
        // The last batch holds both karts, so the live gaps are fresh for both.
        QVERIFY(sendToProbe(control, busCommand("transponder_hit",
                                                hits({hit(101, t0 + 9 * 63000), hit(100, t0 + 9 * 61000 + 30000)}))));
        QVERIFY(waitFor([&] { return named(log, "refresh_run_results").size() >= resultsSoFar + 2; }, 5000));
        // A batch is acknowledged once every journal line queued up to it is on disk: the last
        // batch's acknowledgement covers the deletion and the comment too.
        QVERIFY(waitFor([&] { return named(log, "ack_transponder_hit").size() >= 9; }, 20000));
        // Taken only after the ninth acknowledgement, so the reference state and the journal on
        // disk cover the same input. Taken earlier, it could lack a change that the replay then
        // shows.
        before = named(log, "refresh_run_results").last();
        run.kill();
        QVERIFY(run.waitForExit(5000));
    }
    QVERIFY(!before.isEmpty());
    const QStringList journals = QDir(LapvanePaths::journalsDir()).entryList(QStringList{"active.*.run"}, QDir::Files);
    // The kill gave the host no chance to close the run, so its journal must still carry the
    // "active." prefix, and there must be just one.
    QCOMPARE(journals.size(), 1);

    // A new application folder and a new probe log: events found from here on come from the second
    // process alone. The journal is still found because it lies in the data directory, outside
    // this folder.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    // Read without a further wait, so the test also demands that recovery is reported before
    // "start_decoder_server". The run must keep the id and name it had in the killed process.
    const QList<QJsonObject> done = named(log, "run_recovery_done");
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().value("runId").toInt(), runId);
    QCOMPARE(done.first().value("runName").toString(), QStringLiteral("Endurance"));

    // The results of the rebuilt run, as sent before "run_recovery_done", equal the last ones
    // of the killed process.
    const QJsonArray all = readJsonLines(log);
    QJsonObject after;
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        if (o.value("event").toString() == QLatin1String("run_recovery_done"))
            break;
        if (o.value("event").toString() == QLatin1String("refresh_run_results"))
            after = o.value("payload").toObject();
    }
    // Clock-driven fields move on between the two processes, and "lastPassings" is the
    // passings of the batch that caused the results (none for a replay).
    for (QJsonObject *o : {&before, &after}) {
        // QJsonObject::value returns a copy, so the trimmed "runInfo" and rows have to be inserted
        // back into the object. Without that, the removals would have no effect on the comparison.
        QJsonObject info = o->value("runInfo").toObject();
        info.remove("timeElapsed");
        info.remove("raceTime");
        o->insert("runInfo", info);
        QJsonArray rows = o->value("results").toArray();
        for (int i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i).toObject();
            row.remove("sessionTime");
            rows[i] = row;
        }
        o->insert("results", rows);
        o->remove("lastPassings");
    }
    // Guards against a comparison of two equally empty results: both karts must have a row.
    QVERIFY(before.value("results").toArray().size() == 2);
    if (after != before) {
        qWarning().noquote() << "before:" << QJsonDocument(before).toJson(QJsonDocument::Compact);
        qWarning().noquote() << "after: " << QJsonDocument(after).toJson(QJsonDocument::Compact);
    }
    QCOMPARE(after, before);
    // After recovery a file with the journal's own name must be found in the log directory of the
    // current year.
    QVERIFY(QFile::exists(LapvanePaths::logsYearDir(QDate::currentDate()) + "/" + journals.first()));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

// A host killed in the middle of a journal line, started again, fed, killed and started
// again: the fragment is cut off before the run appends to the file, so the first new line
// stands alone and survives the second replay. A line whose numbers do not fit (a 30-digit
// transponder) is skipped with a log line and makes no kart.
void TestTimingCommandsProcess::tornJournal_recoveredTwice_keepsEveryPassing()
{
    // The first crossing lies after the run's start, however long the host takes to come up.
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + TestSupport::scaled(15000);
    // Gives an empty path unless there is exactly one active journal. journalText() then fails to
    // open it and returns no text, so hitLines() yields 0 and a waitFor on it simply goes on
    // polling.
    auto journal = [] {
        const QStringList names = QDir(LapvanePaths::journalsDir()).entryList(QStringList{"active.*.run"}, QDir::Files);
        return names.size() == 1 ? LapvanePaths::journalsDir() + "/" + names.first() : QString();
    };
    auto journalText = [&] {
        QFile f(journal());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The leading newline makes this count only entries that begin a line: a passing glued to the
    // end of a fragment is not counted. It matches both karts' lines and also the oversized
    // "HIT:123..." line written by the test.
    auto hitLines = [&] { return journalText().count("\nHIT:1"); };
    // One host: started, its passings sent, killed once they are in the journal.
    auto round = [&](const QList<QJsonArray> &batches, bool start, int linesAfter, QString *stderrText) {
        QTemporaryDir tmp;
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(timingPlugin));
        const QString control = tmp.path() + QStringLiteral("/desk.sock");
        const QString log = addDesk(app, control);
        HostRun run(app);
        QVERIFY(run.start());
        QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
        if (start) {
            QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Torn"}})));
            QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
        } else {
            QCOMPARE(named(log, "run_recovery_done").size(), 1);
        }
        for (const QJsonArray &b : batches)
            QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits(b))));
        // The kill has to wait until the passings are in the file, or the next round would start
        // from an unknown number of them.
        QVERIFY(waitFor([&] { return hitLines() >= linesAfter; }, 5000));
        run.kill();
        QVERIFY(run.waitForExit(5000));
        *stderrText = run.output();
    };
    QString out;
    // Three passings in two batches, hence three lines in the journal: kart 100 at t0 and t0 +
    // 61000, kart 101 at t0 + 2000.
    round({{hit(100, t0), hit(101, t0 + 2000)}, {hit(100, t0 + 61000)}}, true, 3, &out);
    {
        QFile f(journal());
        QVERIFY(f.open(QIODevice::Append));
        // This line is complete, with its line end, so it tests the number check alone. The one
        // after it has no line end and tests the cut. The file is closed at the end of this block,
        // before the next host opens it.
        f.write("HIT:123456789012345678901234567890,123456789012345678901234567890,3000,0\r\n");
        f.write("HIT:100,17971"); // the kill came in the middle of this line
    }
    // Six is the three passings of the first round, the oversized line, which is skipped but stays
    // in the file, and the two new passings. The fragment must be gone by then.
    round({{hit(101, t0 + 65000)}, {hit(100, t0 + 122000)}}, false, 6, &out);
    QVERIFY2(out.contains("ended in an unfinished line"), qPrintable(out));
    QVERIFY2(out.contains("line skipped"), qPrintable(out));
    const QByteArray text = journalText();
    // The first check fails if a new entry was written straight after the fragment, the second if
    // the first new passing does not begin its own line.
    QVERIFY(!text.contains("HIT:100,17971HIT"));
    QVERIFY(text.contains(QStringLiteral("\nHIT:101,%1,").arg(t0 + 65000).toUtf8()));

    // The second replay: both karts with every crossing, no third kart.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "run_recovery_done").isEmpty(); }, 20000));
    // The replay may be shown in more than one refresh: the last one counts.
    const QMap<int, int> expected{{100, 2}, {101, 1}};
    QMap<int, int> laps;
    // The outcome of the wait is left to the check below, which can show the laps found and the
    // journal's text when it fails.
    waitFor([&] {
        const QList<QJsonObject> refreshes = named(log, "refresh_run_results");
        if (refreshes.isEmpty())
            return false;
        // Emptied on each poll so that a kart present only in an earlier refresh does not linger.
        // The maps are compared with their keys, so an extra transponder fails the test even if
        // the other two are right.
        laps.clear();
        for (const QJsonValue &v : refreshes.last().value("results").toArray())
            laps.insert(v.toObject().value("transponderId").toInt(), v.toObject().value("laps").toInt());
        return laps == expected;
    }, 5000);
    QString shown;
    for (auto it = laps.cbegin(); it != laps.cend(); ++it)
        shown += QStringLiteral("%1: %2 laps; ").arg(it.key()).arg(it.value());
    QVERIFY2(laps == expected, qPrintable(shown + QStringLiteral("journal:\n") + QString::fromUtf8(journalText())));
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
}

// A run closed while the database refuses it keeps its journal as "saving."; once the
// database takes rows again, the next start stores it, once, with all its laps.
void TestTimingCommandsProcess::failedStore_journalStoredAtNextStart()
{
    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    auto sql = [&](const QString &statement) { return sqliteQuery(db, statement); };
    auto journals = [](const QString &pattern) {
        return QDir(LapvanePaths::journalsDir()).entryList(QStringList{pattern}, QDir::Files);
    };
    // Hands the process, socket path and log path back through its reference arguments. The caller
    // declares the temporary folder before the pointer, so the host is destroyed first and its
    // folder after it.
    auto startHost = [&](QTemporaryDir &tmp, QScopedPointer<HostRun> &run, QString &control, QString &log) {
        AppFolder app(tmp.path());
        QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
        QVERIFY(app.addPlugin(timingPlugin));
        control = tmp.path() + QStringLiteral("/desk.sock");
        log = addDesk(app, control);
        run.reset(new HostRun(app));
        QVERIFY(run->start());
        QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    };
    {
        QTemporaryDir tmp;
        QScopedPointer<HostRun> run;
        QString control, log;
        startHost(tmp, run, control, log);
        // A failed QVERIFY inside startHost returns from the lambda only, so the pointer is
        // checked here before it is used.
        QVERIFY(run);
        // The trigger aborts every insert into "runs" with a text that can be searched for later.
        // It can be created only once that table exists, hence after the host's start, and it is
        // stored in the database file, so it outlives this host until it is dropped.
        QVERIFY(sql("CREATE TRIGGER refuse BEFORE INSERT ON runs BEGIN SELECT RAISE(ABORT,'refused by test'); END;")
                    .isEmpty());
        QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Refused"}})));
        QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
        // Dated from the run's start on: a slow start must not put the first passings before it.
        const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
        for (int lap = 0; lap < 4; ++lap)
            QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0 + lap * 61000),
                                                                             hit(101, t0 + 700 + lap * 62000)}))));
        // Five refreshes are the one from the run's start plus one for each of the four batches,
        // so the run is not closed before its passings have been taken in.
        QVERIFY(waitFor([&] { return named(log, "refresh_run_info").size() >= 5; }, 5000));
        QVERIFY(sendToProbe(control, busCommand("close_run")));
        QVERIFY(waitFor([&] { return journals("saving.*.run").size() == 1; }, 10000));
        QVERIFY(sendToProbe(control, {{"quit", true}}));
        QVERIFY(run->waitForExit(30000));
        // Shows that the store was really tried and refused by the trigger; a "saving." journal
        // alone could also mean that storing had not finished.
        QVERIFY2(run->output().contains("refused by test"), qPrintable(run->output()));
    }
    QCOMPARE(sql("SELECT count(*) FROM runs;"), QStringLiteral("0"));
    QCOMPARE(journals("saving.*.run").size(), 1);

    // Dropped while no host is running, so the next start finds a database that accepts rows.
    QVERIFY(sql("DROP TRIGGER refuse;").isEmpty());
    QTemporaryDir tmp;
    QScopedPointer<HostRun> run;
    QString control, log;
    startHost(tmp, run, control, log);
    QVERIFY(run);
    // The journal disappears once its run is stored, so its absence is the signal to look into the
    // database.
    QVERIFY(waitFor([&] { return journals("saving.*.run").isEmpty(); }, 20000));
    QCOMPARE(sql("SELECT name, competitors_count FROM runs;"), QStringLiteral("Refused|2"));
    // Each kart crossed four times, which makes three laps, and two karts give 6.
    QCOMPARE(sql("SELECT sum(laps) FROM run_results;"), QStringLiteral("6"));
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run->waitForExit(30000));
    // Counted again after a normal exit: shutting down must not store the recovered run a second
    // time.
    QCOMPARE(sql("SELECT count(*) FROM runs;"), QStringLiteral("1"));
}

void TestTimingCommandsProcess::stopSignal_duringLiveRun_storesRunAndLeavesNoJournal_data()
{
    // Each row is a full run of the test with its own init(), so the signals do not share a
    // database or a journal.
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A stop by the system or a terminal is the window's close: the live run is stored and its
// journal removed, the program ends normally.
void TestTimingCommandsProcess::stopSignal_duringLiveRun_storesRunAndLeavesNoJournal()
{
    QFETCH(int, sig);
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Stopped"}})));
    QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0), hit(101, t0 + 500)}))));
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0 + 61000)}))));
    // Three refreshes: one for the start and one for each of the two batches.
    QVERIFY(waitFor([&] { return named(log, "refresh_run_info").size() >= 3; }, 5000));
    // The journal must be seen to exist before the signal is sent; otherwise its absence at the
    // end would prove nothing.
    QVERIFY(waitFor([] {
        return QDir(LapvanePaths::journalsDir()).entryList(QStringList{"active.*.run"}, QDir::Files).size() == 1;
    }, 5000));

    ::kill(pid_t(run.process().processId()), sig);
    QVERIFY(run.waitForExit(30000));
    // QProcess reports CrashExit for a process ended by an unhandled signal. NormalExit together
    // with code 0 shows that the host caught the signal and left through its ordinary shutdown.
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    const QString db = LapvanePaths::dbDir() + QStringLiteral("/lapvane.sqlite");
    const QString stored = sqliteQuery(db, QStringLiteral("SELECT name, competitors_count FROM runs;"));
    const QString output = run.output();
    QVERIFY2(output.contains(QStringLiteral("signal %1: stopping").arg(sig)), qPrintable(output));
    QVERIFY2(stored == QLatin1String("Stopped|2"), qPrintable(stored + "\n" + output));
    // The pattern covers both "active." and "saving." journals, so a run still waiting to be
    // stored fails here too.
    QVERIFY(QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files).isEmpty());
}

void TestTimingCommandsProcess::rebuildAndClean_storesAgainInFull()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Heat"}})));
    QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
    const int runId = named(log, "refresh_run_info").last().value("runId").toInt();
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() - 5 * 60000;
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0), hit(100, t0 + 60000)}))));
    QVERIFY(sendToProbe(control, busCommand("rebuild_and_clean_run", {{"runId", runId}})));
    // The rebuild switches editing off for the run and on again when done. Waiting for the second
    // event therefore waits for the end of the work, and the two checks below fix the order of the
    // pair.
    QVERIFY(waitFor([&] { return named(log, "editing_run_mode").size() >= 2; }, 15000));
    QCOMPARE(named(log, "editing_run_mode").first(), (QJsonObject{{"runId", runId}, {"editEnabled", false}}));
    QCOMPARE(named(log, "editing_run_mode").at(1), (QJsonObject{{"runId", runId}, {"editEnabled", true}}));

    const QDateTime now = QDateTime::currentDateTime();
    const QString dblog = LapvanePaths::logsYearDir(now.date()) + "/" + now.toString("dd.MM.yyyy") + ".dblog";
    const QStringList lines = readLines(dblog);
    // Matches the log line literally: no space between the time and "Clean", two spaces before
    // "save". The optional \r allows for lines ending in \r\n.
    const QRegularExpression line(QString("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\dClean and  save run: %1\\r?$").arg(runId));
    QVERIFY2(!lines.filter(line).isEmpty(), qPrintable(lines.join('\n')));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

void TestTimingCommandsProcess::getRunLog_reachesOnlyTheRegisteredRequester()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    // Searched with eventsNamed because this event does not have to come from the timing plug-in.
    // Its "sender" is read as a 64-bit number, since an address does not fit the int that
    // QJsonValue::toInt returns.
    const QList<QJsonObject> self = eventsNamed(readJsonLines(log), "__requester");
    QCOMPARE(self.size(), 1);
    const qint64 sender = self.first().value("payload").toObject().value("sender").toVariant().toLongLong();
    QVERIFY(sender != 0);

    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Heat"}})));
    QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
    const int runId = named(log, "refresh_run_info").last().value("runId").toInt();
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0), hit(100, t0 + 60000)}))));
    // Addresses nobody registered: inside the probe, next to it, and none at all.
    for (qint64 bogus : {sender + 8, sender - 4096, qint64(1), qint64(0)})
        QVERIFY(sendToProbe(control, busCommand("get_run_log", {{"runId", runId}, {"sender", bogus}})));
    // Sent after the four bogus requests on purpose: the genuine answer arrives behind them in the
    // queue.
    QVERIFY(sendToProbe(control, busCommand("get_run_log", {{"runId", runId}, {"sender", sender}})));
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "run_log_loaded").isEmpty(); }, 5000));
    // Leaves time for a surplus answer to turn up, so that the count of one below is not just the
    // first of several.
    QTest::qWait(300);
    const QList<QJsonObject> answers = eventsNamed(readJsonLines(log), "run_log_loaded");
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().value("module").toString(), QStringLiteral("vexo_run_groups"));
    const QJsonObject payload = answers.first().value("payload").toObject();
    QVERIFY(payload.value("laps").toArray().size() >= 2);
    QVERIFY(payload.contains("topResults"));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
    QVERIFY2(run.output().contains(QLatin1String("get_run_log from an unknown requester")), "bogus senders logged");
}

void TestTimingCommandsProcess::reloadWhileStoring_readsTheEditAndKeepsTheFreshCopy()
{
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(timingPlugin));
    const QString control = tmp.path() + QStringLiteral("/desk.sock");
    const QString log = addDesk(app, control);
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !named(log, "start_decoder_server").isEmpty(); }, 20000));
    const qint64 sender = eventsNamed(readJsonLines(log), "__requester").first().value("payload").toObject()
                              .value("sender").toVariant().toLongLong();

    QVERIFY(sendToProbe(control, busCommand("start_run", {{"runName", "Stored"}})));
    QVERIFY(waitFor([&] { return !named(log, "refresh_run_info").isEmpty(); }, 5000));
    const int runId = named(log, "refresh_run_info").last().value("runId").toInt();
    const qint64 t0 = LapvaneClock::currentMSecsSinceEpoch() + 1000;
    QVERIFY(sendToProbe(control, busCommand("transponder_hit", hits({hit(100, t0), hit(100, t0 + 60000), hit(100, t0 + 120000)}))));
    QVERIFY(sendToProbe(control, busCommand("close_run")));
    QVERIFY(waitFor([&] { return named(log, "run_saved_to_db").size() == 1; }, 15000));

    // Results of the live run arrive under the same event name; only those marked "fromArchive"
    // belong to the copy loaded from the database.
    auto archivedResults = [&] {
        QList<QJsonObject> out;
        for (const QJsonObject &o : named(log, "refresh_run_results")) {
            if (o.value("fromArchive").toBool())
                out.append(o);
        }
        return out;
    };
    QVERIFY(sendToProbe(control, busCommand("load_run_from_archive", {{"id", runId}})));
    QVERIFY(waitFor([&] { return !archivedResults().isEmpty(); }, 5000));
    // The id is taken from the archived copy because the penalty is meant for that copy. Only kart
    // 100 crossed the line, so the first row is its row.
    const int competitorId = archivedResults().last().value("results").toArray().first().toObject().value("competitorId").toInt();
    // Remembered so that the check at the end sees only the clearings caused by the edit and the
    // reload.
    const int clearedBefore = named(log, "runs_cleared").size();

    // The edit starts an update of the stored run; the reload right behind it must read it.
    QVERIFY(sendToProbe(control, busCommand("set_penalty", {{"runId", runId}, {"competitorId", competitorId},
                                                            {"penaltyType", "totalTimePenalty"}, {"penaltyValue", 5000}})));
    QVERIFY(sendToProbe(control, busCommand("load_run_from_archive", {{"id", runId}})));
    // The first save came from closing the run, so the second can only be the one set off by the
    // penalty.
    QVERIFY(waitFor([&] { return named(log, "run_saved_to_db").size() == 2; }, 15000));
    // One archived result belongs to the first load, so at least two more must follow the edit and
    // the reload.
    QVERIFY(waitFor([&] { return archivedResults().size() >= 3; }, 5000));
    // A late "runs_cleared" or a further refresh would change the checks below, so they get time
    // to arrive.
    QTest::qWait(300);
    const QJsonArray penalties = archivedResults().last().value("results").toArray().first().toObject().value("penalties").toArray();
    QVERIFY2(QJsonDocument(penalties).toJson().contains("totalTimePenalty"), QJsonDocument(penalties).toJson().constData());

    // Only the old copy left memory; the fresh one is still there and answers.
    const QList<QJsonObject> cleared = named(log, "runs_cleared").mid(clearedBefore);
    QCOMPARE(cleared.size(), 1);
    // Old and fresh copy share the run's id, so this list cannot tell them apart. That the fresh
    // one survived is shown by the "get_run_log" request that follows.
    QCOMPARE(cleared.first().value("rmList").toArray(), QJsonArray{runId});
    QVERIFY(sendToProbe(control, busCommand("get_run_log", {{"runId", runId}, {"sender", sender}})));
    QVERIFY(waitFor([&] { return !eventsNamed(readJsonLines(log), "run_log_loaded").isEmpty(); }, 5000));

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the class, or its meta-object code would be missing at link time.
QTEST_MAIN(TestTimingCommandsProcess)
#include "tst_timingcommandsprocess.moc"
