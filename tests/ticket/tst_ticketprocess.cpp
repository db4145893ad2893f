// The ticket desk inside the real lapvane-qt with the database plug-in, a probe standing in for
// the main window and the other modules.
#include "testsupport.h"
#include "tickettestutil.h"

#include <QDir>
#include <QFile>
#include "lapvanepaths.h"
#include "runcontainerwidget.h"
#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;
using namespace TicketTest;

namespace {

// Starts the real host with a chosen set of plug-ins and steers it from outside: events go in
// through the probe's control socket, and what the probe receives comes back as JSON lines in its
// log, which the tests poll. The helpers read the whole log anew on each call, so a test notes a
// count before it acts and then looks for what was added. Saved state, database rows and locks are
// prepared before the host starts, and events are sent once the log shows that the probe or the
// bus is up. Tests that kill the host start another one on the same data and the same log.
QList<QJsonObject> eventsOf(const QString &log, const QString &event)
{
    return eventsNamed(readJsonLines(log), event);
}

// Keeps the order of the log, so tests can compare positions. Names beginning with two
// underscores, such as "__control_ready", are the probe's own notes and not bus events.
QStringList eventNames(const QString &log)
{
    QStringList names;
    for (const QJsonValue &v : readJsonLines(log)) {
        const QString name = v.toObject().value("event").toString();
        if (!name.startsWith(QLatin1String("__")))
            names.append(name);
    }
    return names;
}

// Lines of the system log files that hold every text given.
int logLinesWith(const QStringList &texts)
{
    // The folder is worked out in the test process, so this depends on the host using the same
    // data folder.
    return linesWith(LapvanePaths::dataDir() + QStringLiteral("/Logs"), texts);
}

// Returns bare file names; a caller that needs the path adds dbDir() in front.
QStringList journalCopies()
{
    return QDir(LapvanePaths::dbDir()).entryList({QStringLiteral("payments.journal_damaged_*")}, QDir::Files);
}

// Once this answer is logged, the program's window thread has handled everything before it.
bool settled(const QString &control, const QString &log, const QString &tag)
{
    // Earlier "__windows" entries stay in the log, so the tag is what ties an answer to its
    // question. A tag used twice on one log would be found at once and prove nothing.
    auto answered = [&] {
        for (const QJsonObject &e : eventsOf(log, "__windows")) {
            if (e.value("tag").toString() == tag)
                return true;
        }
        return false;
    };
    // If the probe cannot be reached, the result is false immediately, without the 20 s wait.
    return sendToProbe(control, {{"windows", true}, {"tag", tag}}) && waitFor(answered, 20000);
}

} // namespace

class TestTicketProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void desk_startsOffersSettingsAndFollowsSavedRuns();
    void queue_startsHeadWithRealTimingService_closedRunSurvivesKill();
    void relayedRequests_answeredAndLoggedWithoutCodes();
    void clientSale_journalNotWritable_answeredAtOnceToldOnceNothingStored();
    void damagedJournal_killedBeforeTheBus_nextStartTellsOnce();
};

// Tests that need the main database before the host starts create it themselves; the desk and
// queue tests start from the reset data alone.
void TestTicketProcess::init()
{
    resetUserData();
}

void TestTicketProcess::desk_startsOffersSettingsAndFollowsSavedRuns()
{
    // Locals are destroyed in reverse order, so the host object goes first and this folder last,
    // after the program that was using it.
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/gui.sock");
    // Events listed under "sent" are those the test later has the probe emit through
    // sendToProbe(); those under "received" turn up in the log whose path is returned here.
    const QString log = app.addProbe(
        "gui.so", {{"moduleId", "gui_interface"},
                   {"controlSocket", control},
                   {"sent", QJsonArray{"send_settings_dialogs", "run_saved_to_db"}},
                   {"received", QJsonArray{"insert_tab", "settings_dialog", "reload_runs_archive", "local_request_answer",
                                           "update_remote_prices", "read_cars_list"}}});
    HostRun run(app);
    QVERIFY(run.start());
    // The first condition means the probe can be given commands, the second that the desk has
    // started. Either may come first, so both are awaited.
    QVERIFY(waitFor([&] { return !eventsOf(log, "__control_ready").isEmpty() && !eventsOf(log, "insert_tab").isEmpty(); },
                    30000));

    // The host wrote the desk's descriptor with its build number.
    QFile descriptor(app.pluginsDir() + QStringLiteral("/ticket_plugin.json"));
    QVERIFY(descriptor.open(QIODevice::ReadOnly));
    const QJsonObject d = QJsonDocument::fromJson(descriptor.readAll()).object();
    // The number is fixed here and has to be changed together with the plug-in's build number.
    QCOMPARE(d.value("buildNum").toInt(), 122);
    // Captions are translated by the host's language; they are only required to be there.
    QVERIFY(!d.value("moduleName").toString().isEmpty());

    // Start-up: tab, price list, then the archive request (the car list request goes to the database).
    QVERIFY(waitFor([&] { return !eventsOf(log, "reload_runs_archive").isEmpty(); }, 10000));
    const QStringList names = eventNames(log);
    // indexOf() gives the first position, or -1 for a missing name. Without an answer this would
    // compare 0 or more with -1 and fail, so the check covers presence as well as order.
    QVERIFY2(names.indexOf("insert_tab") < names.indexOf("local_request_answer"), qPrintable(names.join(',')));
    QVERIFY(names.indexOf("local_request_answer") < names.indexOf("reload_runs_archive"));
    const QJsonObject tab = eventsOf(log, "insert_tab").first();
    QCOMPARE(tab.value("module").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(tab.value("payload").toObject().value("tabCaption").toString(), d.value("moduleName").toString());
    // The widget travels as a number that means something only inside the host process, so the
    // test can merely check that it is not zero.
    QVERIFY(tab.value("payload").toObject().value("tabWidget").toDouble() != 0);

    QVERIFY(sendToProbe(control, {{"event", "send_settings_dialogs"}}));
    QVERIFY(waitFor([&] { return !eventsOf(log, "settings_dialog").isEmpty(); }, 10000));
    const QJsonObject dialog = eventsOf(log, "settings_dialog").first().value("payload").toObject();
    QCOMPARE(dialog.value("moduleName").toString(), QStringLiteral("ticket_plugin"));
    QCOMPARE(dialog.value("settingsCaption").toString(), d.value("moduleName").toString());
    QVERIFY(dialog.value("settingsPagePtr").toDouble() != 0);

    // Start-up has already caused at least one archive request, so the next check waits for
    // exactly one more: 1 before, 2 after.
    const int archiveRequests = eventsOf(log, "reload_runs_archive").size();
    QVERIFY(sendToProbe(control, {{"module", "timing_plugin"}, {"event", "run_saved_to_db"}}));
    QVERIFY(waitFor([&] { return eventsOf(log, "reload_runs_archive").size() == archiveRequests + 1; }, 10000));
    QCOMPARE(eventsOf(log, "reload_runs_archive").last().value("payload").toObject(), (QJsonObject{{"limitHours", 24}}));

    // The price tables exist in the database the desk reads.
    QCOMPARE(sqlite(mainDbFile(), "SELECT id FROM price_types;"), QStringLiteral("-1"));

    // The host is asked to quit and not killed, so the exit code also covers its orderly shutdown
    // with the desk loaded.
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

void TestTicketProcess::queue_startsHeadWithRealTimingService_closedRunSurvivesKill()
{
    // Two queued runs with a racer each, as a previous session left them.
    QString guids[2];
    {
        QByteArray lines;
        QBuffer buffer(&lines);
        buffer.open(QIODevice::WriteOnly);
        // Each run is built by the real widget and written with its own saveState(), so the file
        // has the format the program reads. The order of writing is the order of the queue: run 0
        // is its head.
        for (int i = 0; i < 2; ++i) {
            RunContainerWidget run;
            run.runNum = i + 1;
            run.addCompetitor(QJsonObject{{"uuid", QStringLiteral("{r%1}").arg(i)}, {"name", QStringLiteral("Racer %1").arg(i)}}, false);
            run.saveState(&buffer);
            // The widget's guid is the only way to recognise the run later, in the events and in
            // the history file.
            guids[i] = run.runQueueGuid;
        }
        // Opening a file for writing does not create its folder, so the folder has to exist first.
        LapvanePaths::ensureDir(LapvanePaths::journalsDir());
        // The file is closed at the end of this block, so its contents are written out before the
        // host starts.
        QFile file(LapvanePaths::journalsDir() + "/runslist.state");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines);
    }

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-timing-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    const QString log = app.addProbe(
        "probe.so", {{"moduleId", "gui_interface"},
                     {"controlSocket", control},
                     {"sent", QJsonArray{"request_queue_start", "close_run", "race_mode"}},
                     {"received", QJsonArray{"insert_tab", "start_run", "new_run_started", "run_closed", "local_request_answer"}}});
    {
        HostRun run(app);
        QVERIFY(run.start());
        QVERIFY(waitFor([&] { return !eventsOf(log, "__control_ready").isEmpty() && !eventsOf(log, "insert_tab").isEmpty(); }, 30000));
        // The request names no run. The choice is left to the queue, and the started run must
        // carry guids[0], the head.
        QVERIFY(sendToProbe(control, {{"module", "timing_plugin"}, {"event", "request_queue_start"},
                                      {"payload", QJsonObject{{"startType", "manualStart"}}}}));
        QVERIFY(waitFor([&] { return !eventsOf(log, "new_run_started").isEmpty(); }, 10000));
        const QJsonObject started = eventsOf(log, "new_run_started").first().value("payload").toObject();
        QCOMPARE(started.value("runQueueGuid").toString(), guids[0]);

        QVERIFY(sendToProbe(control, {{"event", "close_run"}, {"payload", QJsonObject{{"command", "close_run"}, {"runQueueGuid", guids[0]}}}}));
        QVERIFY(waitFor([&] { return !eventsOf(log, "run_closed").isEmpty(); }, 10000));
        // The event alone is not enough: kill() gives the host no chance to write anything
        // afterwards, so the test waits until the closed run's guid is in the history file. A file
        // that is not there yet simply counts as not ready.
        QVERIFY(waitFor([&] {
            QFile file(LapvanePaths::journalsDir() + "/runshistory.state");
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(guids[0].toUtf8());
        }, 10000));
        run.kill();
    }

    // After the kill the closed run is in the history and the other one still queued.
    HostRun again(app);
    // The same application folder is used again, so the new host finds the files left by the
    // killed one and its probe appends to the same log.
    QVERIFY(again.start());
    // Answers below this index are ignored in the search further down. The log spans both hosts,
    // which is also why the next wait asks for two entries of each kind: one from the killed host
    // and one from this one.
    const int before = eventsOf(log, "local_request_answer").size();
    // The killed host's socket file is still there: wait for the new host's probe to listen.
    QVERIFY(waitFor([&] { return eventsOf(log, "__control_ready").size() >= 2 && eventsOf(log, "insert_tab").size() >= 2; }, 30000));
    // The queue update awaited below carries both the history and the queue, so a single message
    // shows how the two were restored.
    QVERIFY(sendToProbe(control, {{"module", "race_plugin"}, {"event", "race_mode"}, {"payload", QJsonObject{{"isRaceMode", false}}}}));
    QJsonObject update;
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> answers = eventsOf(log, "local_request_answer");
        for (int i = before; i < answers.size(); ++i) {
            // The loop does not stop at a match, so the newest update wins over older ones.
            const QJsonObject payload = answers.at(i).value("payload").toObject();
            if (payload.value("request").toString() == QLatin1String("runQueueUpdate"))
                update = payload;
        }
        return !update.isEmpty();
    }, 10000));
    const QJsonArray history = update.value("runHistory").toObject().value("runHistoryList").toArray();
    // Run 0 must have moved from the queue to the history, neither lost nor listed in both: one
    // history entry with guids[0], and guids[1] as the current run.
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value("runQueueGuid").toString(), guids[0]);
    QCOMPARE(update.value("runQueue").toObject().value("currentRun").toObject().value("runQueueGuid").toString(), guids[1]);
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(again.waitForExit(30000));
}

void TestTicketProcess::relayedRequests_answeredAndLoggedWithoutCodes()
{
    QVERIFY(makeMainDatabase());
    // The cashier is inserted before the host starts, and the insert has to finish without any
    // output. Code 4242 is the one used for the login below.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) "
                                  "VALUES(7,'Кузнецова','Мария','','4242');"),
             QString());
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/relay.sock");
    // The probe plays the web scoreboard's relay of the cash-desk clients and the run control.
    const QString log = app.addProbe(
        "relay.so", {{"moduleId", "online_server"},
                     {"controlSocket", control},
                     {"sent", QJsonArray{"local_request", "remote_control_data"}},
                     {"received", QJsonArray{"local_request_answer", "remote_control_answer", "write_sys_log"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !eventsOf(log, "__control_ready").isEmpty(); }, 30000));
    // The latest payload of an event that holds key (and is no queue broadcast).
    auto latest = [&log](const QString &event, const QString &key) {
        // Stays empty until something matches, which is what the waits below test for. Later
        // matches replace earlier ones, so the newest payload is returned.
        QJsonObject found;
        for (const QJsonObject &e : eventsOf(log, event)) {
            const QJsonObject payload = e.value("payload").toObject();
            if (payload.contains(key) && !payload.contains("request"))
                found = payload;
        }
        return found;
    };

    // The linkGuid identifies the client behind the relay; it must come back in the answer so that
    // the relay can tell whose answer it is.
    QVERIFY(sendToProbe(control, {{"event", "local_request"},
                                  {"payload", QJsonObject{{"request", "cashier_login"}, {"linkGuid", "A"},
                                                          {"requestData", QJsonObject{{"authCode", "4242"}}}}}}));
    QVERIFY(waitFor([&] { return !latest("local_request_answer", "loginStatus").isEmpty(); }, 10000));
    const QJsonObject login = latest("local_request_answer", "loginStatus");
    QCOMPARE(login.value("linkGuid").toString(), QStringLiteral("A"));
    QCOMPARE(login.value("loginStatus").toString(), QStringLiteral("ok"));
    QCOMPARE(login.value("cashierLoginData").toObject().value("cashierName").toString(), QString::fromUtf8("Кузнецова Мария"));
    // The daily log keeps the request, not the code.
    QJsonObject logged;
    // The entry's logStr holds the event name and logData the request. Only the login has been
    // sent so far, so the entry found here belongs to it.
    for (const QJsonObject &e : eventsOf(log, "write_sys_log")) {
        const QJsonObject payload = e.value("payload").toObject();
        if (payload.value("logStr").toString() == QLatin1String("local_request"))
            logged = payload.value("logData").toObject();
    }
    QCOMPARE(logged.value("request").toString(), QStringLiteral("cashier_login"));
    // The key is kept and only its value is masked, so the log still shows which kind of data the
    // request carried.
    QCOMPARE(logged.value("requestData").toObject(), (QJsonObject{{"authCode", "***"}}));

    QVERIFY(sendToProbe(control, {{"event", "local_request"}, {"payload", QJsonObject{{"request", "run_queue"}, {"linkGuid", "A"}}}}));
    QVERIFY(waitFor([&] { return !latest("local_request_answer", "forceReload").isEmpty(); }, 10000));
    // Besides the link, this answer carries the queue itself, which is checked in the next lines.
    const QJsonObject queue = latest("local_request_answer", "forceReload");
    QCOMPARE(queue.value("linkGuid").toString(), QStringLiteral("A"));
    // With no runs the queue consists of an empty pendingRuns list and nothing else; in particular
    // there is no currentRun key.
    QCOMPARE(queue.value("runQueue").toObject(), (QJsonObject{{"pendingRuns", QJsonArray()}}));

    // The trackId is deliberately not the one of this installation, so the desk has to refuse
    // without looking any further at a ticket.
    QVERIFY(sendToProbe(control, {{"event", "remote_control_data"},
                                  {"payload", QJsonObject{{"request", "checkTicket"}, {"trackId", "not-this-track"}, {"sinkId", "s1"}}}}));
    QVERIFY(waitFor([&] { return !latest("remote_control_answer", "req_answ").isEmpty(); }, 10000));
    const QJsonObject envelope = latest("remote_control_answer", "req_answ");
    // The sinkId stands in the envelope, beside req_answ, so the receiver can be found without
    // reading the answer itself.
    QCOMPARE(envelope.value("sinkId").toString(), QStringLiteral("s1"));
    // QJsonObject::keys() returns the keys sorted, so the expected list below is in alphabetical
    // order, and any additional key in the refusal fails the comparison.
    const QJsonObject refused = envelope.value("req_answ").toObject();
    // The message is in the host's language.
    QCOMPARE(refused.keys(), (QStringList{"message", "srcRequest", "status"}));
    QCOMPARE(refused.value("status").toString(), QStringLiteral("fail"));
    QCOMPARE(refused.value("srcRequest").toString(), QStringLiteral("checkTicket"));
    QVERIFY(!refused.value("message").toString().isEmpty());

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
    QCOMPARE(run.exitCode(), 0);
}

// A cashier's app pays and seats a registration while the payments journal cannot be written
// (a folder in its place) and another program holds the main database: the app is answered at
// once as a refused request is, no message box waits in the window, the pop-up's event and the
// system log name the racer, and nothing is paid, seated or stored.
void TestTicketProcess::clientSale_journalNotWritable_answeredAtOnceToldOnceNothingStored()
{
    QVERIFY(makeMainDatabase());
    // Price 77 costs 800, the sum that is later expected on the registration, in the notice and in
    // its list of refused payments.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) "
                                  "VALUES(7,'Kuznetsova','Maria','','4242');"
                                  "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                                  "VALUES(77,77,-1,'Run','Kart',800);"),
             QString());
    const QString journal = LapvanePaths::dbDir() + QStringLiteral("/payments.journal");
    // A folder under the journal's name cannot be opened for writing even by root, while removed
    // write permissions would not stop root.
    QVERIFY(QDir().mkpath(journal));
    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/relay.sock");
    const QString log = app.addProbe(
        "relay.so", {{"moduleId", "online_server"},
                     {"controlSocket", control},
                     {"sent", QJsonArray{"local_request"}},
                     {"received", QJsonArray{"local_request_answer", "operator_notice", "write_sys_log"}}});
    HostRun run(app);
    QVERIFY(run.start());
    QVERIFY(waitFor([&] { return !eventsOf(log, "__control_ready").isEmpty() && !eventsOf(log, "load_complete").isEmpty(); },
                    30000));
    // The request's own answer: the first one to link "A" after it was sent.
    auto ask = [&](const QString &request, const QJsonObject &data, int timeoutMs) {
        // The count is taken before sending, so a quick answer is not missed. A failed send and a
        // timeout both return an empty object, which the callers notice by isEmpty() or by a
        // missing value.
        const int before = eventsOf(log, "local_request_answer").size();
        QJsonObject answer;
        if (!sendToProbe(control, {{"event", "local_request"},
                                   {"payload", QJsonObject{{"request", request}, {"linkGuid", "A"}, {"requestData", data}}}}))
            return answer;
        waitFor([&] {
            const QList<QJsonObject> all = eventsOf(log, "local_request_answer");
            // The search ends at the first answer for link "A"; later ones do not replace it.
            for (int i = before; i < all.size() && answer.isEmpty(); ++i) {
                const QJsonObject payload = all.at(i).value("payload").toObject();
                if (payload.value("linkGuid").toString() == QLatin1String("A"))
                    answer = payload;
            }
            return !answer.isEmpty();
        }, timeoutMs);
        return answer;
    };
    // The token belongs to this login and is handed back with the sale below, so the login has to
    // come first.
    const QString token = ask("cashier_login", {{"authCode", "4242"}}, 10000)
                              .value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());
    const QString uuid = QStringLiteral("{petrov}");
    // Each step is confirmed by its answer before the next one is sent, because the price and the
    // payment method refer to the registration made here.
    QVERIFY(!ask("add_new_checkin", {{"uuid", uuid}, {"firstName", "Ivan"}, {"lastName", "Petrov"}, {"runCount", 1}}, 10000).isEmpty());
    QVERIFY(!ask("set_new_car_model", {{"uuid", uuid}, {"salesId", 77}, {"salesCommonId", 77}}, 10000).isEmpty());
    QVERIFY(!ask("set_new_pay_method", {{"uuidList", QJsonArray{uuid}}, {"newPayMethod", "Cash"}}, 10000).isEmpty());
    QJsonObject registration;
    // If the registration is not in the list, the object stays empty, its paySum reads as 0 and
    // the comparison below fails.
    for (const QJsonValue &v : ask("cash_data", {}, 10000).value("checkInList").toArray()) {
        if (v.toObject().value("uuid").toString() == uuid)
            registration = v.toObject();
    }
    // One run at 800 gives 800. This shows that the sale is ready to be paid, so the refusal below
    // cannot come from a missing price.
    QCOMPARE(registration.value("paySum").toDouble(), 800.0);

    {
        // The lock lives as long as this block. The sale has to be answered while it is held; the
        // checks after the block need it released.
        WriteLock lock(mainDbFile());
        QVERIFY(lock.acquire(10000, WriteLock::Exclusive));
        // The clock starts before the request is sent, so the time measured includes the way
        // through the probe and its log.
        QElapsedTimer answeredIn;
        answeredIn.start();
        const QJsonObject answer = ask("pay_and_seat_to_runs", {{"uuidList", QJsonArray{uuid}}, {"cashierToken", token}}, 10000);
        // A refused sale is answered with the link alone; the reason goes to the notice and the
        // log instead.
        QCOMPARE(answer, (QJsonObject{{"linkGuid", "A"}}));
        // The limit is half the time ask() would wait, so an answer that came late is told apart
        // from one that never came.
        QVERIFY2(answeredIn.elapsed() < 5000, qPrintable(QString::number(answeredIn.elapsed())));
        // Nothing waits for the operator in the window.
        QVERIFY(settled(control, log, "sale"));
        // settled() has just been answered and is called only once in this test, so the last
        // "__windows" entry is the one for "sale".
        for (const QJsonValue &v : eventsOf(log, "__windows").last().value("windows").toArray()) {
            const QJsonObject w = v.toObject();
            // A message box that exists but is hidden is accepted; only a visible one would be
            // waiting for the operator.
            QVERIFY2(!(w.value("visible").toBool() && w.value("className").toString() == QLatin1String("QMessageBox")),
                     qPrintable(w.value("title").toString()));
        }
        // The start told already that the journal cannot be opened; this is the sale's own.
        QList<QJsonObject> notices;
        // Notices are picked by the request they name. One without that field yields an undefined
        // value and does not match.
        for (const QJsonObject &e : eventsOf(log, "operator_notice")) {
            if (e.value("payload").toObject().value("logData").toObject().value("request") == QJsonValue("pay_and_seat_to_runs"))
                notices << e;
        }
        QCOMPARE(notices.size(), 1);
        const QJsonObject notice = notices.first().value("payload").toObject();
        const QString message = notice.value("message").toString();
        // The operator must learn who was refused, how much it was and which path could not be
        // written.
        QVERIFY2(message.contains("Petrov Ivan") && message.contains("800") && message.contains(journal), qPrintable(message));
        QCOMPARE(notice.value("logData").toObject().value("refused").toArray(),
                 (QJsonArray{QJsonObject{{"uuid", uuid}, {"name", "Petrov Ivan"}, {"sum", 800}}}));
        // The line has to appear while the database is still locked, so the system log must not
        // depend on it. The wait is needed because the file may be written after the event.
        QVERIFY(waitFor([] { return logLinesWith({"operator_notice", "Petrov Ivan", "payment not journaled"}) == 1; }, 10000));
    }

    // Neither paid nor seated, nothing in the table or in the journal's place.
    for (const QJsonValue &v : ask("cash_data", {}, 10000).value("checkInList").toArray()) {
        if (v.toObject().value("uuid").toString() == uuid)
            QVERIFY(!v.toObject().value("payState").toBool());
    }
    // The queue is searched as text, so the racer would be found in any run and at any depth.
    const QJsonObject queue = ask("run_queue", {}, 10000).value("runQueue").toObject();
    QVERIFY2(!QJsonDocument(queue).toJson().contains(uuid.toUtf8()), QJsonDocument(queue).toJson().constData());
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM payments;"), QStringLiteral("0"));
    QVERIFY(QFileInfo(journal).isDir());
    // The folder must be neither replaced nor filled: no journal data may have been put inside it.
    QCOMPARE(QDir(journal).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // Still one line after the lock was released and more requests were answered, so the refusal
    // is not reported again later.
    QCOMPARE(logLinesWith({"operator_notice", "Petrov Ivan"}), 1);

    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(run.waitForExit(30000));
}

// The payments journal is kept aside at start and the program is killed before the bus is up (it
// waits there for another program's lock): the next start tells what was kept aside, once, and
// the start after that tells nothing.
void TestTicketProcess::damagedJournal_killedBeforeTheBus_nextStartTellsOnce()
{
    QVERIFY(makeMainDatabase());
    const QString journal = LapvanePaths::dbDir() + QStringLiteral("/payments.journal");
    // A complete entry ending in a newline. It serves three times: as the first line of the
    // damaged file, as the exact contents expected after the repair, and as the payment of 500
    // that is finally stored.
    const QByteArray readable =
        "{\"at\":\"2026-12-15T10:00:00.000\",\"payment\":{\"uuid\":\"{a}\",\"paySum\":500,\"payState\":true}}\n";
    QFile file(journal);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second line begins like an entry but breaks off into characters that are not JSON. It
    // still ends with a newline, and the test expects it to be reported as damaged, not as torn.
    file.write(readable + "{\"at\":\"2026-12-15T10:00:01.000\",\"pay######## no payment ####\n");
    file.close();
    // Opens the file anew on every call, because the host replaces it while the test is polling. A
    // missing file gives an empty array, which does not equal the readable line.
    auto journalNow = [&journal] {
        QFile f(journal);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    QTemporaryDir tmp;
    AppFolder app(tmp.path());
    // Only the desk is loaded for the first start; the database plug-in is added after the kill.
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    const QString control = tmp.path() + QStringLiteral("/probe.sock");
    // Loaded after the desk: it logs what the desk tells once the bus is up.
    const QString log = app.addProbe("zprobe.so", {{"moduleId", "track_probe"},
                                                   {"controlSocket", control},
                                                   {"sent", QJsonArray()},
                                                   {"received", QJsonArray{"state_file_damaged", "state_file_torn"}}});
    // Declared outside the block because the name of the copy is needed to check the two later
    // starts.
    QString aside;
    {
        // The desk waits for the lock to read its prices, after it kept the journal aside.
        WriteLock lock(mainDbFile());
        // The lock is held before the host starts, so the desk cannot slip past the point where
        // the test wants to kill it.
        QVERIFY(lock.acquire(10000, WriteLock::Exclusive));
        HostRun first(app);
        QVERIFY(first.start());
        // Kept aside, and the journal replaced by its readable line: the desk is past the journal.
        QVERIFY(waitFor([&] { return !journalCopies().isEmpty() && journalNow() == readable; }, 30000));
        // Without load_complete the bus was not up, so the damage cannot have been told before the
        // kill. This is the situation the whole test depends on.
        QVERIFY(eventsOf(log, "load_complete").isEmpty());
        first.kill();
        // Exactly one copy may exist; its path is remembered, because the next start has to report
        // this very file and not make another.
        QCOMPARE(journalCopies().size(), 1);
        aside = LapvanePaths::dbDir() + QStringLiteral("/") + journalCopies().first();
    }
    // The probe listens for this event from the first start on, so an empty result means that the
    // killed host did not tell it.
    QVERIFY(eventsOf(log, "state_file_damaged").isEmpty());

    // From here on the readable payment can also reach the database. The second start is expected
    // to store it as a single row, guid {a} with the sum 500.0.
    QVERIFY(app.addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    {
        HostRun second(app);
        QVERIFY(second.start());
        QVERIFY(waitFor([&] { return !eventsOf(log, "load_complete").isEmpty(); }, 30000));
        // After this answer the window thread has dealt with everything before it, so the number
        // of reports counted next is not just an early reading.
        QVERIFY(settled(control, log, "second"));
        const QList<QJsonObject> reports = eventsOf(log, "state_file_damaged");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(eventsOf(log, "state_file_torn").size(), 0);
        const QJsonObject report = reports.first().value("payload").toObject();
        QCOMPARE(report.value("file").toString(), journal);
        QCOMPARE(report.value("movedTo").toString(), aside);
        // One line of the two could not be read.
        QCOMPARE(report.value("unreadable").toInt(), 1);
        // Marks the report as being about a copy made by an earlier start, since this start found
        // the journal already repaired.
        QVERIFY(report.value("earlierStart").toBool());
        // The system log has to name the copy, so that it can be found later.
        QVERIFY(waitFor([&] { return logLinesWith({"state_file_damaged", QFileInfo(aside).fileName()}) == 1; }, 10000));
        // The readable payment is stored.
        QVERIFY(waitFor([] { return sqlite(mainDbFile(), "SELECT racer_guid||'|'||sum FROM payments;") == "{a}|500.0"; },
                        20000));
        QVERIFY(sendToProbe(control, {{"quit", true}}));
        QVERIFY(second.waitForExit(30000));
    }

    // The second host has exited, so every line after this position was written by the third.
    const int before = readJsonLines(log).size();
    HostRun third(app);
    QVERIFY(third.start());
    // The killed start never got the bus: this is the second load_complete of the log.
    QVERIFY(waitFor([&] { return eventsOf(log, "load_complete").size() == 2; }, 30000));
    // An absence is only worth checking once the host has worked through its start; this answer
    // marks that point.
    QVERIFY(settled(control, log, "third"));
    int told = 0;
    const QJsonArray all = readJsonLines(log);
    for (int i = before; i < all.size(); ++i) {
        const QString event = all.at(i).toObject().value("event").toString();
        // Both kinds of report count, so the third start may not tell the same damage under the
        // other name either.
        told += (event == QLatin1String("state_file_damaged") || event == QLatin1String("state_file_torn")) ? 1 : 0;
    }
    QCOMPARE(told, 0);
    // The copy is still there and still the only one: the third start neither deleted it nor kept
    // the journal aside again.
    QCOMPARE(journalCopies(), QStringList{QFileInfo(aside).fileName()});
    // The count covers all starts, so the one line written by the second is not repeated by the
    // third.
    QCOMPARE(logLinesWith({"state_file_damaged", QFileInfo(aside).fileName()}), 1);
    QVERIFY(sendToProbe(control, {{"quit", true}}));
    QVERIFY(third.waitForExit(30000));
}

// The queue test builds RunContainerWidget objects in this process, so an application object is
// needed here too, not only in the host.
QTEST_MAIN(TestTicketProcess)
#include "tst_ticketprocess.moc"
