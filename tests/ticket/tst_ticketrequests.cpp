// Requests from outside the desk: cash-desk clients ("local_request"), cashier logins against the
// staff table, the online run control ("remote_control_data") and the online racer lookup dialog
// against a python3 HTTP server on loopback.
#include "testsupport.h"
#include "addracerfromdbdialog.h"
#include "cashdeskguard.h"
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"
#include "lapvanepaths.h"
#include "loginthrottle.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketmodal.h"
#include "ticketprompts.h"
#include "quietprompts.h"
#include "tickettestutil.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

using namespace TicketTest;

namespace {

// A loopback HTTP server that logs every POST body and answers from a script of replies keyed
// by the search text, "clientId:N" for a lookup by id or "qrcode" for a scanned code; a reply is
// delayed by its plan's "delay" seconds. Like the service, it names the desk's request in "code"
// and hands "linkGuid" back (or the plan's "replyLinkGuid"); a plan's "extra" members are added.
const char *const lookupServer = R"PY(
import json, sys, time, threading, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
log = open(sys.argv[1], "a", buffering=1)
replies = json.loads(sys.argv[2])
class H(BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        log.write(json.dumps({"path": self.path, "type": self.headers.get("Content-Type"), "body": body}) + "\n")
        fields = dict(urllib.parse.parse_qsl(body))
        if "clientId" in fields:
            key = "clientId:" + fields["clientId"]
        elif "qrcode" in fields:
            key = "qrcode"
        else:
            key = fields.get("searchString", "")
        plan = replies.get(key, {"delay": 0, "results": []})
        time.sleep(plan["delay"])
        reply = {"status": "ok", "results": plan["results"]}
        if "code" in fields:
            reply["code"] = fields["code"]
        elif "linkGuid" in fields:
            reply["code"] = "racer_db_data"
            # A plan may name another link id, or none (null), as a service might.
            if "replyLinkGuid" not in plan:
                reply["linkGuid"] = fields["linkGuid"]
            elif plan["replyLinkGuid"] is not None:
                reply["linkGuid"] = plan["replyLinkGuid"]
        reply.update(plan.get("extra", {}))
        data = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *a):
        pass
s = ThreadingHTTPServer(("127.0.0.1", 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// Starts the lookup server with its replies; its port, 0 when it did not come up.
int startLookupServer(QProcess *server, const QString &log, const QJsonObject &replies)
{
    // With "-c" the script itself takes place zero of sys.argv, so the log path arrives as argv[1]
    // and the replies as argv[2]. The replies travel as one compact JSON argument, which the
    // script parses once at start, so a plan changed after this call has no effect on the running
    // server.
    server->start("python3", {"-c", lookupServer, log, QString::fromUtf8(QJsonDocument(replies).toJson(QJsonDocument::Compact))});
    if (!server->waitForStarted())
        return 0;
    // A started process is not yet a listening server: the script binds to port 0, lets the system
    // pick a free port and only then prints it. The loop waits in slices of at most 200 ms until a
    // whole line can be read, so a half-written port number is never taken. It gives up after
    // about 20 s.
    QElapsedTimer waited;
    waited.start();
    while (!server->canReadLine() && waited.elapsed() < 20000)
        server->waitForReadyRead(200);
    // Text that is no number also turns into 0 through toInt, so a server that printed something
    // else looks the same as one that never came up. Callers need just one check, port > 0, before
    // they build a service address from it.
    return server->canReadLine() ? server->readLine().trimmed().toInt() : 0;
}

// The POST bodies the lookup server logged, in arrival order.
QStringList postedBodies(const QString &log)
{
    // A log that cannot be opened yields an empty list and no failure, so callers can poll this
    // inside QTRY_COMPARE until the number of posts is right.
    QFile f(log);
    QStringList bodies;
    if (f.open(QIODevice::ReadOnly)) {
        // The server ends each record with a newline, so the split leaves an empty last piece,
        // which is skipped. Two posts give three pieces and two bodies. The body is kept as it was
        // sent, still percent-encoded, which lets the tests compare the encoding itself.
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                bodies.append(QJsonDocument::fromJson(line).object().value("body").toString());
        }
    }
    return bodies;
}

// Everything queued to the payments writer before this call has been handled when it returns.
void drain(PaymentDbUpdater *worker)
{
    // The empty functor is queued behind the calls already posted to the worker, and
    // BlockingQueuedConnection returns only after it has run in the worker's thread. Calling this
    // from the thread the worker lives in would deadlock, as the caller would wait for itself.
    QMetaObject::invokeMethod(worker, [] {}, Qt::BlockingQueuedConnection);
}

} // namespace

// Drives the ticket plugin as the other modules would, by calling pluginSlot with a sender, an
// event name and a JSON payload, and reads what it did from the recorded pluginSignal emissions,
// the form's models and the database. Staff and price rows are normally inserted before
// makePlugin. Requests on a link need a cashier login on that link first, which cashierOn
// provides. Answers that wait for the network are polled with QTRY macros, since local sees only
// what is sent before pluginSlot returns.
class TestTicketRequests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // per row. The init and cleanup slots run around each row too, so every row starts with a new
    // database and without a plugin.
    void refundBound_withinWhatWasPaid_data();
    void refundBound_withinWhatWasPaid();
    void init();
    void cleanup();
    void runQueue_answersQueueHistoryAndArchive();
    void runs_isNoRequestName();
    void moveRunInQueue_currentRunStaysOtherMovesUp();
    void payAndSeat_cashierIdFromTokenAndNoRepeatSeat();
    void cashierLogin_cases();
    void cashierLogin_withoutLinkGuidNotCarriedOut();
    void cashierLogin_slowedByAddress_data();
    void cashierLogin_slowedByAddress();
    void loginThrottle_dayOfGuessing_data();
    void loginThrottle_dayOfGuessing();
    void loginGuessing_toldInPopUpAndLogEveryHour();
    void cashierLogin_heldWhileItsConnectionIsOpen();
    void refusals_loggedAsSummaries();
    void logFlood_aLineOrTwoAMinutePerKind();
    void knownDevices_keptAcrossRestart();
    void localRequestLog_masksCodesAndTokens();
    void runControl_onlyPausSendsRedFlag();
    void remote_trackCheckAndSkipAnswer();
    void remote_updateRunDurationNeedsPositiveWholeValue();
    void lookupDialog_listsOnlyLatestReply();
    void lookupDialog_withoutServiceSaysSoInTheWindow();
    void findRacerByNum_phonePostsFormEmailNothing();
    void setNewDiscount_registrationsOnly();
    void registrationEdits_carModelRunCountPayMethod();
    void availableCarsAndSelectCar();
    void updateClientData_recordUpdatedBothEventsSent();
    void refundFromClient_leavesRunsAndWritesNegativeRow();
    void addNewCheckIn_fromClientAndRemoteRequests();
    void findRacerByNum_qrCodeBodyAndReplyAnsweredWithoutPersonalData();
    void findRacerByNum_answerGoesToAskerWhateverReplyNames_data();
    void findRacerByNum_answerGoesToAskerWhateverReplyNames();
    void queueEditsFromClient();
    void cashDataPriceTypeAndListRemovals();
    void deskLookup_onlineDialogRegistersPick_data();
    void deskLookup_onlineDialogRegistersPick();

private:
    void makePlugin();
    // Sends one cash-desk request and returns its own answer, or an empty object when none was
    // sent before the call returned.
    QJsonObject local(const QJsonObject &request);
    // Payloads recorded for one event name, oldest first, since the spy was last cleared.
    QList<QJsonObject> sent(const QString &event) const;
    TicketPluginForm *form() const { return plugin->form(); }
    QRunQueueListWidget *runs() const { return form()->runsList(); }
    CheckInItem *registration(const QString &last, int runs);
    // A cashier (access code 4242) logs in on the link; returns the token.
    QString cashierOn(const QString &link);

    // Declared before the spy, so the spy is destroyed first when the object itself goes; cleanup
    // keeps the same order between tests.
    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
    // The form is handed a plain pointer to this object, so it has to outlive the plugin. It does,
    // because cleanup destroys the plugin after each test while this member lives as long as the
    // test object.
    QuietPrompts prompts{true};
};

void TestTicketRequests::init()
{
    // The user data is cleared before the database is made, so the new file is not wiped again.
    // When the check below fails, Qt Test skips the test function and does not run it on a
    // half-prepared directory.
    resetUserData();
    QVERIFY(makeMainDatabase());
}

void TestTicketRequests::cleanup()
{
    // The spy goes before the plugin it listens to. The clock is released last, so anything the
    // plugin still does while it is destroyed sees the test's own time, and a clock fixed by one
    // test does not leak into the next.
    spy.reset();
    plugin.reset();
    LapvaneClock::reset();
}

void TestTicketRequests::makePlugin()
{
    // The form gets its prompts right after construction, before a request could ask for one. The
    // spy is created last, so signals sent while the plugin is being built are not recorded. A
    // test that restarts the plugin has to reset it first: reset(new ...) alone would build the
    // new plugin while the old one still exists.
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

QJsonObject TestTicketRequests::local(const QJsonObject &request)
{
    // Clearing first means that, after this call, sent() shows what this one request caused. Tests
    // use that to check side events such as "update_local_client" or "start_run" next to the
    // answer, so they must not clear the spy in between.
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", request);
    // Queue broadcasts carry "request"; list broadcasts made while the request is carried out
    // come before its answer.
    const QList<QJsonObject> answers = sent("local_request_answer");
    // The search runs from the newest signal back and takes the first answer without a "request"
    // member. For a request that sends the registration list, a queue update and then its answer,
    // the answer is found first and the two broadcasts are never looked at.
    for (int i = answers.size() - 1; i >= 0; --i) {
        if (!answers.at(i).contains("request"))
            return answers.at(i);
    }
    // No answer at all is an empty object, which differs from the bare {"linkGuid": "A"} sent for
    // a request that was not carried out. Comparing with the latter therefore also proves that the
    // client was answered.
    return {};
}

QString TestTicketRequests::cashierOn(const QString &link)
{
    // OR IGNORE lets a test log the same cashier in on several links, or insert row 7 itself
    // beforehand. The code must stay unique in the table: a test that gave 4242 to a second person
    // would find that nobody can log in with it.
    sqlite(mainDbFile(), "INSERT OR IGNORE INTO personal(id,last_name,first_name,mid_name,access_code) "
                         "VALUES(7,'Кузнецова','Мария','','4242');");
    // The login has two effects that tests use separately: it opens the link for cash-desk
    // requests, and it returns a token that names the cashier in payments and refunds. A failed
    // login has no token, so the result is empty and callers check for that.
    return local({{"request", "cashier_login"}, {"linkGuid", link}, {"requestData", QJsonObject{{"authCode", "4242"}}}})
        .value("cashierLoginData").toObject().value("cashierToken").toString();
}

QList<QJsonObject> TestTicketRequests::sent(const QString &event) const
{
    QList<QJsonObject> payloads;
    // Argument 1 of pluginSignal is the event name and argument 2 its payload. Emission order is
    // kept, so first() is the earliest payload of that event.
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

CheckInItem *TestTicketRequests::registration(const QString &last, int count)
{
    // The item belongs to the list; the pointer is good only while the registration stays listed.
    // Item, pay method and sum are written straight into the fields, so the registration can be
    // charged without a price list in the database.
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *r = list->itemFromIndex(list->addRacer("Иван", last, QString(), {}, QString(), 0, -1, count, -1));
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->payMethod = QStringLiteral("Наличные");
    r->paySum = 500;
    return r;
}

void TestTicketRequests::refundBound_withinWhatWasPaid_data()
{
    QTest::addColumn<QJsonObject>("racer");
    QTest::addColumn<double>("sum");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("allowed");
    // Three runs at 450 make the 1350 that was paid, so the rows below can cross one limit at a
    // time: the sum, or the number of tickets.
    const QJsonObject paid{{"paySum", 1350}, {"price", 450}, {"runCount", 3}};
    // A kid's runs are paid within its parent's sum: the kid's share is its runs at its price.
    const QJsonObject kid{{"paySum", 0}, {"price", 300}, {"runCount", 2}, {"parentUuid", "{p}"}};
    QTest::newRow("all that was paid") << paid << 1350.0 << 3 << true;
    // One ticket is well within the three runs held, so the extra 0.01 is the sole ground for
    // refusal. The row also shows that the bound is not rounded to whole units.
    QTest::newRow("a kopeck more") << paid << 1350.01 << 1 << false;
    QTest::newRow("nothing, one ticket") << paid << 0.0 << 1 << true;
    QTest::newRow("negative") << paid << -1.0 << 1 << false;
    QTest::newRow("infinite") << paid << std::numeric_limits<double>::infinity() << 1 << false;
    // The sum of 450 is within the 1350 paid, so this row tests the ticket count alone: 4 asked
    // for against 3 queued runs.
    QTest::newRow("more tickets than runs held") << paid << 450.0 << 4 << false;
    QTest::newRow("negative tickets") << paid << 450.0 << -1 << false;
    // The kid's own paySum is 0, so a bound taken from that field would refuse everything. Its
    // share is 2 runs at 300, which is 600: exactly that is allowed, and the next row's 600.5 is
    // refused.
    QTest::newRow("kid's share") << kid << 600.0 << 2 << true;
    QTest::newRow("beyond the kid's share") << kid << 600.5 << 2 << false;
}

void TestTicketRequests::refundBound_withinWhatWasPaid()
{
    // refundRefusal answers with the reason as text, and an empty text means the refund may go
    // ahead. The reason is printed when a row that should pass is refused, so the failing limit
    // can be read in the test output.
    QFETCH(QJsonObject, racer);
    QFETCH(double, sum);
    QFETCH(int, count);
    QFETCH(bool, allowed);
    // The racer holds three queued runs.
    const QString why = CashDeskGuard::refundRefusal(sum, count, racer, 3);
    QVERIFY2(why.isEmpty() == allowed, qPrintable(why));
}

void TestTicketRequests::runQueue_answersQueueHistoryAndArchive()
{
    makePlugin();
    QJsonObject answer = local({{"request", "run_queue"}, {"linkGuid", "A"}});
    QCOMPARE(answer.value("linkGuid").toString(), QStringLiteral("A"));
    QCOMPARE(answer.value("runQueue").toObject(), (QJsonObject{{"pendingRuns", QJsonArray()}}));
    // QJsonObject::value gives Undefined for a missing key, and isNull is false for Undefined. The
    // check therefore needs "runsArchive" to be present with an explicit null; leaving the key out
    // would fail here.
    QVERIFY(answer.value("runsArchive").isNull());

    // Of the two runs the head one is reported as "currentRun" and the other as the single entry
    // of "pendingRuns". With an empty queue, as checked above, "currentRun" is left out
    // altogether.
    form()->addRuns(2, -1, 0);
    answer = local({{"request", "run_queue"}, {"linkGuid", "A"}});
    const QJsonObject queue = answer.value("runQueue").toObject();
    QCOMPARE(queue.value("currentRun").toObject().value("runQueueGuid").toString(), runs()->runAt(0)->runQueueGuid);
    QCOMPARE(queue.value("pendingRuns").toArray().size(), 1);
    QVERIFY(answer.value("runHistory").toObject().contains("runHistoryList"));
    QVERIFY(answer.value("runsArchive").isNull());
    QCOMPARE(answer.value("forceReload").toBool(), true);
    // QJsonObject keeps its keys sorted, so comparing the whole list pins the exact set of
    // members: one that is added or dropped fails here, whatever order it was inserted in.
    QCOMPARE(answer.keys(), (QStringList{"forceReload", "linkGuid", "runHistory", "runQueue", "runsArchive"}));
}

void TestTicketRequests::runs_isNoRequestName()
{
    makePlugin();
    // An unknown request name is still answered, with the link id and nothing else, so the asking
    // client is not left waiting.
    QCOMPARE(local({{"request", "runs"}, {"linkGuid", "A"}}), (QJsonObject{{"linkGuid", "A"}}));
    // Without a link id there is no one to answer.
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", {{"request", "runs"}});
    QVERIFY(sent("local_request_answer").isEmpty());
}

void TestTicketRequests::moveRunInQueue_currentRunStaysOtherMovesUp()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    form()->addRuns(3, -1, 0);
    const QString first = runs()->runAt(0)->runQueueGuid;
    const QString third = runs()->runAt(2)->runQueueGuid;
    // The login's answer is still recorded at this point and would spoil the check that no answer
    // follows. pluginSlot is called directly because that check needs all recorded answers, not
    // the one that local would pick.
    spy->clear();
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "move_run_in_queue"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"srcGuid", first}, {"dstGuid", third}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    // The head run cannot be dragged down the queue: the request to put it in the third run's
    // place gets no answer and changes nothing.
    QCOMPARE(runs()->runAt(0)->runQueueGuid, first);

    // The other direction works. The third run takes the head's place and the old head slides to
    // index 1, so 1, 2, 3 becomes 3, 1, 2; the count shows that the run was moved and not copied.
    local({{"request", "move_run_in_queue"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"srcGuid", third}, {"dstGuid", first}}}});
    QCOMPARE(runs()->runAt(0)->runQueueGuid, third);
    QCOMPARE(runs()->runAt(1)->runQueueGuid, first);
    QCOMPARE(runs()->count(), 3);
}

void TestTicketRequests::payAndSeat_cashierIdFromTokenAndNoRepeatSeat()
{
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES(7,'Кузнецова','Мария','','4242');").contains("Error"));
    makePlugin();
    // Counts payments at their source, the registration list's own signal, so the test needs
    // neither the database nor the writer thread to see whether a payment was made.
    QSignalSpy payments(form()->checkInList(), &ClientsCheckInList::paymentUpdate);
    const QJsonObject login = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    const QString token = login.value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());

    CheckInItem *unknown = registration("Первый", 1);
    // The uuid is copied before the request, as the requests name registrations by uuid and the
    // list may drop an item once it is seated.
    const QString unknownUuid = unknown->uuid;
    // An unknown cashier pays nothing and seats nobody.
    QCOMPARE(local({{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"uuidList", QJsonArray{unknownUuid}}, {"cashierToken", "{nobody}"}}}}),
             (QJsonObject{{"linkGuid", "A"}}));
    // Link A has a logged-in cashier, so it is the token in the request that fails. Paying takes
    // both: a link with a login and a token that belongs to a cashier.
    QCOMPARE(payments.size(), 0);
    QVERIFY(!unknown->payState);
    QVERIFY(!unknown->inRun);

    // The parent gets an item to pay for while the kid gets none, so the kid cannot be seated and
    // the registration stays in the list. That is what makes the second request possible: it finds
    // the same registration again.
    CheckInItem *withKid = nullptr;
    {
        KidItem kid;
        kid.firstName = "Маша";
        kid.lastName = "Второва";
        ClientsCheckInList *list = form()->checkInList();
        withKid = list->itemFromIndex(list->addRacer("Иван", "Второв", QString(), {kid}, QString(), 0, -1, 1, -1));
        withKid->salesItem = "Заезд";
        withKid->salesId = 1;
        withKid->payMethod = "Наличные";
        withKid->paySum = 500;
    }
    const QString parentUuid = withKid->uuid;
    payments.clear();
    local({{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"uuidList", QJsonArray{parentUuid}}, {"cashierToken", token}}}});
    QCOMPARE(payments.size(), 1);
    // The request carries no cashier id. The 7 is the staff row's id, found through the token, so
    // a client cannot book a payment under a number of its own choosing.
    QCOMPARE(payments.first().first().toJsonObject().value("cashierId").toInt(), 7);
    // Counts the runs that hold the racer. One paid run must give 1 after the first request and
    // still 1 after the second; a repeat that seated the racer again in another run would give 2.
    auto seats = [this](const QString &uuid) {
        int n = 0;
        for (int i = 0; i < runs()->count(); ++i)
            n += runs()->runAt(i)->hasRacer(uuid) ? 1 : 0;
        return n;
    };
    QCOMPARE(seats(parentUuid), 1);
    // The registration stays listed while its kid is unplaced; asking again seats nothing more.
    local({{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"uuidList", QJsonArray{parentUuid}}, {"cashierToken", token}}}});
    QCOMPARE(seats(parentUuid), 1);
}

void TestTicketRequests::cashierLogin_cases()
{
    // Rows 8 and 9 share the code 1111 on purpose. A code found twice does not identify a person,
    // so it has to fail although it exists.
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES"
                                  "(7,'Кузнецова','Мария','','4242'),(8,'A','B','C','1111'),(9,'D','E','F','1111');")
                 .contains("Error"));
    makePlugin();
    // Empty request data is answered like a wrong code, with the same four members and an empty
    // "cashierLoginData".
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject()}}),
             (QJsonObject{{"linkGuid", "A"}, {"loginStatus", "fail"}, {"code", "cashier_login"}, {"cashierLoginData", QJsonObject()}}));
    const QJsonObject first = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    QCOMPARE(first.value("loginStatus").toString(), QStringLiteral("ok"));
    QCOMPARE(first.value("cashierLoginData").toObject().value("cashierName").toString(), QString::fromUtf8("Кузнецова Мария"));
    const QString token1 = first.value("cashierLoginData").toObject().value("cashierToken").toString();
    QCOMPARE(token1.size(), 38);
    const QString token2 = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}})
                               .value("cashierLoginData").toObject().value("cashierToken").toString();
    // A second login of the same cashier issues a new token and drops the old one. From here
    // token1 fails and token2 works, so a cashier has one valid token at a time.
    QVERIFY(token2 != token1);
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cashierToken", token1}}}})
                 .value("loginStatus").toString(), QStringLiteral("fail"));
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cashierToken", token2}}}})
                 .value("loginStatus").toString(), QStringLiteral("ok"));
    // The token decides when both are given.
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"cashierToken", "{unknown}"}, {"authCode", "4242"}}}})
                 .value("loginStatus").toString(), QStringLiteral("fail"));
    // A shared code and a code that reaches into the SQL text log nobody in.
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "1111"}}}})
                 .value("loginStatus").toString(), QStringLiteral("fail"));
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "' OR '1'='1"}}}})
                 .value("loginStatus").toString(), QStringLiteral("fail"));
    // The same rule seen from inside the form: the live token maps to staff id 7, the replaced one
    // to -1, the value for an unknown token.
    QCOMPARE(form()->cashierIdByToken(token2), 7);
    QCOMPARE(form()->cashierIdByToken(token1), -1);
}

void TestTicketRequests::cashierLogin_withoutLinkGuidNotCarriedOut()
{
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');").contains("Error"));
    makePlugin();
    spy->clear();
    // The code is right and the staff row exists, so the missing link id is the only thing wrong.
    // The empty operators container shows that the login was not carried out at all, as opposed to
    // carried out without an answer.
    plugin->pluginSlot("online_server", "local_request", {{"request", "cashier_login"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    QVERIFY(form()->operators.isEmpty());
}

void TestTicketRequests::cashierLogin_slowedByAddress_data()
{
    QTest::addColumn<QStringList>("tries");
    // Each try: "<address> <code> <ok|fail>" ("-" is the empty code, "token" checks the token of
    // the last login); "+N" and "-N" move the clock on or back N ms.
    // The addresses are only the requests' labels (documentation addresses): nothing is sent.
    const auto wrong = [](const QString &address, int count) {
        // The codes run upwards from 1000, so even forty of them stay clear of the right code
        // 4242. All are expected to fail, whether they are looked up or merely made to wait, since
        // the answer is the same.
        QStringList tries;
        for (int i = 0; i < count; ++i)
            tries << QStringLiteral("%1 %2 fail").arg(address).arg(1000 + i);
        return tries;
    };
    // One wrong code from each of `count` fresh addresses.
    const auto spread = [](int count) {
        // Each address is used once, so none reaches a wait of its own and just the limit shared
        // by all addresses can be at work. The codes start at 5000, past the right one.
        QStringList tries;
        for (int i = 0; i < count; ++i)
            tries << QStringLiteral("203.0.113.%1 %2 fail").arg(i + 1).arg(5000 + i);
        return tries;
    };
    // A staff row without a code has the column's default, the empty text.
    QTest::newRow("empty code") << QStringList{"192.0.2.5 - fail", "192.0.2.5 4242 ok"};
    QTest::newRow("a mistype or two, then the right code at once")
        << QStringList{"192.0.2.5 1111 fail", "192.0.2.5 2222 fail", "192.0.2.5 4242 ok"};
    // The fifth failure starts a wait of 3000 ms. At 2999 ms the right code is still refused, and
    // 1 ms later it works, which also shows that a try made during the wait does not lengthen it.
    QTest::newRow("five wrong codes at once, the sixth try waits 3 s")
        << wrong("192.0.2.5", 5) + QStringList{"192.0.2.5 4242 fail", "+2999", "192.0.2.5 4242 fail", "+1", "192.0.2.5 4242 ok"};
    // Waits follow 3, 6, 12 s. After 3000 ms a sixth wrong code is looked up and sets 6000 ms
    // (5999 + 1), the seventh sets 12000 ms (11999 + 1). The right code tried 1 ms too early each
    // time leaves the wait as it was.
    QTest::newRow("the wait doubles while the address keeps failing")
        << wrong("192.0.2.5", 5)
               + QStringList{"+3000", "192.0.2.5 1111 fail", "+5999", "192.0.2.5 4242 fail", "+1", "192.0.2.5 2222 fail",
                             "+11999", "192.0.2.5 4242 fail", "+1", "192.0.2.5 4242 ok"};
    // Of the forty tries made at the same moment, five are looked up and the other thirty-five
    // wait. Those are not counted as failures, so the wait is still 3 s and not a doubled one.
    QTest::newRow("guessing from one address: every later try waits")
        << wrong("192.0.2.5", 40) + QStringList{"192.0.2.5 4242 fail", "+3000", "192.0.2.5 4242 ok"};
    // The forty tries cost the shared stock five lookups out of ten, so a second address still
    // finds some left and is not held up by the first.
    QTest::newRow("the right code after failures from another address")
        << wrong("192.0.2.5", 40) + QStringList{"192.0.2.6 4242 ok"};
    // All addresses together: ten wrong codes, then one more every 36 s.
    QTest::newRow("fresh addresses together: ten codes, then one per 36 s")
        << spread(10) + QStringList{"192.0.2.6 4242 fail", "+35999", "192.0.2.6 4242 fail", "+1", "192.0.2.6 4242 ok"};
    // The first two addresses use 5 + 5 lookups and empty the stock, so the third address's tries
    // wait. After 3 s the first address is past its own wait but still fails for lack of stock.
    // One code becomes available at 3 + 33 = 36 s.
    QTest::newRow("slowed addresses and fresh ones draw on the same ten")
        << wrong("192.0.2.5", 5) + wrong("192.0.2.6", 5) + wrong("192.0.2.7", 5)
               + QStringList{"+3000", "192.0.2.5 4242 fail", "192.0.2.8 4242 fail", "+33000", "192.0.2.8 4242 ok"};
    // A token checked makes its address a cashier's as a code does.
    QTest::newRow("a token is checked at once while codes are guessed")
        << QStringList{"192.0.2.9 4242 ok"} + spread(40)
               + QStringList{"192.0.2.6 token ok", "192.0.2.8 4242 fail", "192.0.2.6 4242 ok"};
    // The twelve fresh addresses empty the stock of ten. The address that logged in before still
    // gets two wrong codes and then the right one looked up, while an address not known yet is
    // refused at the same moment.
    QTest::newRow("a cashier's address keeps a few codes of its own")
        << QStringList{"192.0.2.9 4242 ok"} + spread(12)
               + QStringList{"192.0.2.9 1111 fail", "192.0.2.9 2222 fail", "192.0.2.9 4242 ok", "192.0.2.6 4242 fail"};
    // The counterpart of the row above: with three wrong codes the known address has used up its
    // own allowance too, and the right code as the fourth is refused.
    QTest::newRow("a cashier's own codes are few")
        << QStringList{"192.0.2.9 4242 ok"} + spread(12)
               + QStringList{"192.0.2.9 1111 fail", "192.0.2.9 2222 fail", "192.0.2.9 3333 fail", "192.0.2.9 4242 fail"};
    // The first gap is 86399 s, one second short of a day, so the address is still known, and the
    // login renews that. The second gap is exactly 86400 s and it is forgotten. Both gaps let the
    // stock fill again, which is why it is emptied anew by twelve codes each time.
    QTest::newRow("a cashier's address is trusted for a day from its last login")
        << QStringList{"192.0.2.9 4242 ok", "+86399000"} + spread(12)
               + QStringList{"192.0.2.9 4242 ok", "+86400000"} + spread(12) + QStringList{"192.0.2.9 4242 fail"};
    // The desk machine itself: no host of the network can come from there.
    QTest::newRow("the desk machine logs in while the shared stock is empty")
        << spread(12) + QStringList{"127.0.0.1 4242 ok", "192.0.2.6 4242 fail", "::1 4242 ok"};
    // Nine of the ten shared lookups are gone. If the desk machine's four wrong codes were charged
    // to the same stock, nothing would be left for the network address that follows.
    QTest::newRow("the desk machine's wrong codes spend nothing of the shared stock")
        << spread(9) + wrong("127.0.0.1", 4) + QStringList{"192.0.2.6 4242 ok"};
    // Being exempt from the shared stock does not exempt the desk machine from the wait per
    // address: five failures cost it 3 s like any other.
    QTest::newRow("the desk machine keeps its own wait")
        << wrong("127.0.0.1", 5) + QStringList{"127.0.0.1 4242 fail", "+3000", "127.0.0.1 4242 ok"};
    // The wrong code after the hour counts as a first failure. Were it counted as a sixth, it
    // would start a wait and the right code straight after it would be refused.
    QTest::newRow("failures are forgotten an hour after the last")
        << wrong("192.0.2.5", 5) + QStringList{"+3600000", "192.0.2.5 1111 fail", "192.0.2.5 4242 ok"};
    // The clock set back a day: the wait is what was left of it, not a day and more.
    QTest::newRow("the clock set back a day")
        << wrong("192.0.2.5", 5)
               + QStringList{"+3000", "192.0.2.5 1111 fail", "-86400000", "192.0.2.5 4242 fail", "+5999", "192.0.2.5 4242 fail",
                             "+1", "192.0.2.5 4242 ok"};
    // Each wrong code comes exactly when the wait before it ends: 3, 6, 12, 24, 48, 96 and 192 s.
    // The next doubling would be 384 s, but the wait is capped at 300 s, so after the clock drops
    // by a day 299999 + 1 ms have to pass.
    QTest::newRow("the clock set back a day at the longest wait")
        << wrong("192.0.2.5", 5)
               + QStringList{"+3000", "192.0.2.5 1111 fail", "+6000", "192.0.2.5 1112 fail", "+12000", "192.0.2.5 1113 fail",
                             "+24000", "192.0.2.5 1114 fail", "+48000", "192.0.2.5 1115 fail", "+96000", "192.0.2.5 1116 fail",
                             "+192000", "192.0.2.5 1117 fail", "-86400000", "192.0.2.5 4242 fail", "+299999",
                             "192.0.2.5 4242 fail", "+1", "192.0.2.5 4242 ok"};
}

void TestTicketRequests::cashierLogin_slowedByAddress()
{
    QFETCH(QStringList, tries);
    // The second person is inserted without an access code, which is what the empty-code row
    // needs: a lookup of the empty text would find exactly one member of staff.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"
                                  "INSERT INTO personal(id,last_name,first_name) VALUES(8,'Без','Кода');"),
             QString());
    // The clock is fixed before the plugin is built, so time moves solely through the "+N" and
    // "-N" steps and limits can be tested to the millisecond.
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    int step = 0;
    QString token;
    for (const QString &t : qAsConst(tries)) {
        ++step;
        // A try begins with its address, so a leading sign can only mean a clock step. toLongLong
        // accepts the sign, so "+2999" gives 2999 and "-86400000" moves the clock back.
        if (t.startsWith('+') || t.startsWith('-')) {
            LapvaneClock::advance(t.toLongLong());
            continue;
        }
        const QStringList parts = t.split(' ');
        const QString address = parts.at(0);
        // Each address gets a link id of its own, so a login on one connection does not open
        // another, and what is measured is tied to the address.
        const QString link = QStringLiteral("link-") + address;
        const QString code = parts.at(1) == "-" ? QString() : parts.at(1);
        // The word "token" in the code's place sends the saved token under "cashierToken" and no
        // code at all, so the same list of tries can mix both ways of logging in.
        const QJsonObject data = code == "token" ? QJsonObject{{"cashierToken", token}} : QJsonObject{{"authCode", code}};
        const QJsonObject answer = local({{"request", "cashier_login"}, {"linkGuid", link}, {"linkAddress", address},
                                          {"requestData", data}});
        const QString expected = parts.at(2);
        // The message gives the step's number in the row, clock steps included, with the try and
        // the whole answer, as one row may hold over forty steps.
        QVERIFY2(answer.value("loginStatus").toString() == expected,
                 qPrintable(QStringLiteral("try %1 (%2): %3").arg(step).arg(t, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)))));
        // A try that waits is answered like a wrong code: the answer tells nothing more.
        if (expected == "fail") {
            QCOMPARE(answer, (QJsonObject{{"linkGuid", link}, {"loginStatus", "fail"}, {"code", "cashier_login"},
                                          {"cashierLoginData", QJsonObject()}}));
        } else {
            QCOMPARE(answer.value("cashierLoginData").toObject().value("cashierName").toString(), QStringLiteral("K M"));
            // Each login's token is kept for a later "token" try. It has to be the newest, because
            // a new login of the same cashier makes the earlier token invalid.
            token = answer.value("cashierLoginData").toObject().value("cashierToken").toString();
        }
    }
    // Only the right code, looked up, made a login (the same cashier's each time).
    QCOMPARE(form()->operators.size(), tries.filter(QRegularExpression(" ok$")).isEmpty() ? 0 : 1);
}

void TestTicketRequests::loginThrottle_dayOfGuessing_data()
{
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("maxLookups");
    // One address: its first few, then waits of 3 s doubling to 5 minutes (7 waits to get there),
    // then one code per 5 minutes. Any number of addresses together: the shared ten, then one
    // code per 36 s.
    QTest::newRow("one address") << 1 << LoginThrottle::freeFailures + 7 + 24 * 12;
    // One code per 36 s is 3600 / 36 = 100 an hour, so 2400 a day on top of the starting stock.
    // The bound is the same for 254 and for 4094 hosts, because the limit is on all addresses
    // together.
    QTest::newRow("a /24") << 254 << LoginThrottle::sharedStock + 24 * 100;
    QTest::newRow("a /20") << 4094 << LoginThrottle::sharedStock + 24 * 100;
}

void TestTicketRequests::loginThrottle_dayOfGuessing()
{
    // A day of a host trying the codes in order, 20 a second, each from the next address of its
    // network; a code that is not looked up is tried again.
    QFETCH(int, hosts);
    QFETCH(int, maxLookups);
    const int rightCode = 9321;
    QStringList addresses;
    // The host number is split into the last two parts of the address: host 300 gives 300 / 256 =
    // 1 and 300 % 256 = 44. The largest network here, 4094 hosts, ends at 15 and 254.
    for (int host = 1; host <= hosts; ++host)
        addresses << QStringLiteral("10.20.%1.%2").arg(host / 256).arg(host % 256);
    // The throttle is used directly, without plugin or database. It takes the time as an argument,
    // so a whole day can be played through without a clock.
    LoginThrottle throttle;
    const qint64 start = 1765000000000;
    const qint64 day = 24 * 3600 * 1000;
    int nextCode = 0;
    int lookups = 0;
    int hostIndex = 0;
    bool guessed = false;
    // Steps of 50 ms give the 20 tries a second, about 1.7 million over the day. The loop stops
    // early if the right code is reached, which the last check then reports.
    for (qint64 now = start; now < start + day && !guessed; now += 50) {
        const QString &address = addresses.at(hostIndex);
        hostIndex = (hostIndex + 1) % addresses.size();
        // A try that has to wait leaves nextCode alone, so no code is skipped and the count of
        // lookups equals the number of codes really tested.
        if (throttle.waitMs(address, now) > 0)
            continue;
        ++lookups;
        guessed = nextCode == rightCode;
        throttle.failed(address, now);
        nextCode = (nextCode + 1) % 10000;
    }
    // Codes are tried upwards from 0, so even 2410 lookups, with a stock of ten, reach no further
    // than 2409. The code 9321 is far beyond that.
    QVERIFY2(lookups <= maxLookups, qPrintable(QStringLiteral("%1 codes looked up").arg(lookups)));
    // The whole space takes days: the code at place 9,321 is not reached in one.
    QVERIFY(!guessed);
}

void TestTicketRequests::loginGuessing_toldInPopUpAndLogEveryHour()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    plugin->pluginSlot("main_module", "load_complete", {});
    // Wrong codes from the network's first `hosts` addresses in turn.
    const auto guess = [this](const QString &network, int from, int count, int hosts) {
        // Address and code both follow from i: the address cycles through the first `hosts` of the
        // network while the code rises from 5000 and never meets the right one. Answers are
        // ignored, since the test looks at notices alone.
        for (int i = from; i < from + count; ++i) {
            const QString address = network + QString::number(1 + i % hosts);
            plugin->pluginSlot("online_server", "local_request",
                               {{"request", "cashier_login"}, {"linkGuid", "link-" + address}, {"linkAddress", address},
                                {"requestData", QJsonObject{{"authCode", QString::number(5000 + i)}}}});
        }
    };
    // A cashier's mistypes are no guessing.
    spy->clear();
    guess("198.51.100.", 0, 3, 1);
    QVERIFY(sent("operator_notice").isEmpty());
    // Wrong codes from three addresses empty the shared stock: told once, with how many and from where.
    LapvaneClock::advance(600000);
    // Ten minutes refill more than the three codes spent above. The ten tries are spread 4, 3 and
    // 3 over three addresses, below the five that start a wait, so each is looked up and the last
    // one empties the stock.
    guess("203.0.113.", 0, LoginThrottle::sharedStock, 3);
    QCOMPARE(sent("operator_notice").size(), 1);
    const QJsonObject notice = sent("operator_notice").first();
    // The earlier three mistypes are not part of these counts: ten codes and three addresses are
    // those of this bout of guessing alone.
    QCOMPARE(notice.value("logData").toObject(),
             (QJsonObject{{"wrongAccessCodes", LoginThrottle::sharedStock}, {"addresses", 3},
                          {"someAddresses", QJsonArray{"203.0.113.1", "203.0.113.2", "203.0.113.3"}}}));
    const QString message = notice.value("message").toString();
    QVERIFY2(message.contains(QStringLiteral("неверных кодов — %1, адресов — 3 (203.0.113.1, 203.0.113.2, 203.0.113.3)")
                                  .arg(LoginThrottle::sharedStock)),
             qPrintable(message));
    // While the guessing goes on: again once an hour, with the counts since the last notice.
    for (int hour = 0; hour < 3; ++hour) {
        spy->clear();
        int minute = 0;
        // Each pass moves the clock by a minute and sends five codes. The shared stock allows
        // fewer than two lookups a minute, so most of these codes are not looked up, yet they are
        // counted in the next notice.
        for (; minute < 60 && sent("operator_notice").isEmpty(); ++minute) {
            LapvaneClock::advance(60000);
            guess("203.0.113.", 100 + minute * 5, 5, 200);
        }
        // The loop also ends at 60 when no notice came, so this check alone proves that none came
        // early. The size check below proves that one did arrive in the sixtieth minute.
        QCOMPARE(minute, 60);
        QCOMPARE(sent("operator_notice").size(), 1);
        // The hour's codes since the last notice, up to one of the last minute's.
        const QJsonObject again = sent("operator_notice").first().value("logData").toObject();
        const int codes = again.value("wrongAccessCodes").toInt();
        QVERIFY2(codes > 59 * 5 && codes <= 61 * 5, qPrintable(QString::number(codes)));
        // Sixty minutes of five tries make 300 steps through a cycle of 200 addresses, so each
        // address turns up and is counted once.
        QCOMPARE(again.value("addresses").toInt(), 200);
    }
    // Once it has stopped long enough for the stock to fill up, a new guessing is told anew.
    LapvaneClock::advance(LoginThrottle::sharedStock * LoginThrottle::sharedRefillMs);
    spy->clear();
    guess("192.0.2.", 0, LoginThrottle::sharedStock + 20, 250);
    // Thirty codes come from thirty different addresses, but the notice goes out when the stock
    // runs empty. It names as many addresses as the stock held codes, and the twenty later tries
    // add no second notice.
    QCOMPARE(sent("operator_notice").size(), 1);
    QCOMPARE(sent("operator_notice").first().value("logData").toObject().value("addresses").toInt(), LoginThrottle::sharedStock);
}

void TestTicketRequests::cashierLogin_heldWhileItsConnectionIsOpen()
{
    // The tablet's cashier is row 8 with a code of its own, as cashierOn adds row 7 for the first
    // one. The two logins must belong to different people, since a new login of the same person
    // replaces the old token.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(8,'Планшет','Второй','5151');"),
             QString());
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    // A tablet that reconnects all day: 300 logins, each on a connection of its own that closes.
    for (int i = 0; i < 300; ++i) {
        const QString link = QStringLiteral("tablet-%1").arg(i);
        QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", link}, {"linkAddress", "127.0.0.1"},
                        {"requestData", QJsonObject{{"authCode", "5151"}}}})
                     .value("loginStatus").toString(),
                 QStringLiteral("ok"));
        // The link server reports each connection's end with this event, and the login made on it
        // is dropped then. Without that, three hundred logins would pile up beside the first
        // cashier's.
        plugin->pluginSlot("online_server", "local_link_closed", {{"linkGuid", link}});
    }
    // The first cashier's app, still connected, is served.
    const QJsonObject cash = local({{"request", "cash_data"}, {"linkGuid", "A"}});
    // A served request has the list in its answer; a refused one has just the link id. The
    // presence of "checkInList" is therefore enough to tell them apart.
    QVERIFY2(cash.contains("checkInList"), qPrintable(QString::fromUtf8(QJsonDocument(cash).toJson(QJsonDocument::Compact))));
    QVERIFY(local({{"request", "add_new_checkin"}, {"linkGuid", "A"},
                   {"requestData", QJsonObject{{"uuid", "{a}"}, {"firstName", "Иван"}, {"lastName", "Первый"}}}})
                .contains("linkGuid"));
    // The answer above carries a link id either way, so the row count is what proves that the
    // registration was really added.
    QCOMPARE(form()->checkInList()->rowCount(), 1);
    // A closed connection's login is gone with it: its link id serves nobody any more.
    QCOMPARE(local({{"request", "cash_data"}, {"linkGuid", "tablet-299"}}), (QJsonObject{{"linkGuid", "tablet-299"}}));
    plugin->pluginSlot("online_server", "local_link_closed", {{"linkGuid", "A"}});
    QCOMPARE(local({{"request", "cash_data"}, {"linkGuid", "A"}}), (QJsonObject{{"linkGuid", "A"}}));
}

void TestTicketRequests::refusals_loggedAsSummaries()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    spy->clear();
    // The link id is built from the address, so nobody is logged in on any of these links and the
    // first two kinds of cash-desk request below are refused for that reason.
    const auto request = [this](const QString &name, const QString &address, const QJsonObject &data) {
        plugin->pluginSlot("online_server", "local_request", {{"request", name}, {"linkGuid", "link-" + address},
                                                             {"linkAddress", address}, {"requestData", data}});
    };
    for (int i = 0; i < 30; ++i)
        request("set_new_discount", "192.0.2.5", {{"uuid", "{x}"}, {"newDiscountValue", 100}});
    for (int i = 0; i < 3; ++i)
        request("cashier_login", "192.0.2.5", {{"authCode", QString::number(1000 + i)}});
    request("run_control", "192.0.2.6", {{"cmd", "start"}, {"runQueueGuid", "{r}"}});
    // Turns the system log into short texts. A request that was carried out is logged under its
    // own name and becomes "request <name>"; summaries are taken by their message text.
    const auto lines = [this] {
        QStringList out;
        for (const QJsonObject &l : sent("write_sys_log")) {
            // Refused requests and failed logins are not logged as requests.
            if (l.value("logStr").toString() == QLatin1String("local_request"))
                out << "request " + l.value("logData").toObject().value("request").toString();
            else
                out << l.value("logData").toObject().value("msg").toString();
        }
        return out;
    };
    // The first of each kind at once.
    QCOMPARE(lines(), (QStringList{
        "cash-desk requests refused or failed: 1 from 192.0.2.5; the last: \"set_new_discount\" from 192.0.2.5 (link "
        "link-192.0.2.5) refused: no cashier has logged in on this connection",
        "cash-desk logins by code refused or failed: 1 from 192.0.2.5; the last: \"cashier_login\" from 192.0.2.5 (link "
        "link-192.0.2.5) failed: wrong access code"}));
    // Holding back log lines does not hold back answers: 30 discounts, 3 logins and 1 run control
    // make 34, each answered to its client.
    QCOMPARE(sent("local_request_answer").size(), 34);

    // A minute later the next line of a kind counts what was held back, from all addresses.
    spy->clear();
    LapvaneClock::advance(60000);
    request("run_control", "192.0.2.7", {{"cmd", "start"}, {"runQueueGuid", "{r}"}});
    request("cashier_login", "192.0.2.5", {{"authCode", "9999"}});
    request("cashier_login", "192.0.2.5", {{"authCode", "4242"}});
    // The first line of each kind covered one event. Held back were 29 discounts and one run
    // control, and the new run control makes 31 from three addresses. For logins, two held back
    // and the new one make 3. The right code comes fourth from that address, below the limit of
    // five, so it is looked up and logged as a request.
    QCOMPARE(lines(), (QStringList{
        "cash-desk requests refused or failed: 31 from 3 addresses (192.0.2.5, 192.0.2.6, 192.0.2.7); the last: "
        "\"run_control\" from 192.0.2.7 (link link-192.0.2.7) refused: no cashier has logged in on this connection",
        "cash-desk logins by code refused or failed: 3 from 192.0.2.5; the last: \"cashier_login\" from 192.0.2.5 (link "
        "link-192.0.2.5) failed: wrong access code",
        "request cashier_login"}));
}

// A flood of each kind from thousands of addresses for ten minutes: refused requests, wrong
// codes, codes not looked up, wrong PINs and PINs not looked up. The system log gets at most a
// line a minute per kind, the first at once; so a day of it stays a few megabytes.
void TestTicketRequests::logFlood_aLineOrTwoAMinutePerKind()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    plugin->pluginSlot("main_module", "load_complete", {});
    spy->clear();
    const int minutes = 10;
    int events = 0;
    for (int minute = 0; minute < minutes; ++minute) {
        for (int i = 0; i < 400; ++i) {
            // Each minute has its own second part of the address, and 400 steps fill two groups of
            // 200 hosts. So no address comes back, and ten minutes bring 4000 of them.
            const QString address = QStringLiteral("10.%1.%2.%3").arg(minute).arg(i / 200).arg(1 + i % 200);
            plugin->pluginSlot("online_server", "local_request",
                               {{"request", "set_new_discount"}, {"linkGuid", "l" + address}, {"linkAddress", address}});
            plugin->pluginSlot("online_server", "local_request",
                               {{"request", "cashier_login"}, {"linkGuid", "l" + address}, {"linkAddress", address},
                                {"requestData", QJsonObject{{"authCode", QString::number(1000 + i)}}}});
            QString uuid;
            // The PIN check is called on the form directly, as it is no cash-desk request. It gets
            // the same address as the two requests before it, so all three kinds of event grow at
            // the same rate.
            form()->kioskPinCheck(address, QString::number(2000 + i), &uuid);
            events += 3;
            // 400 steps of 150 ms make up exactly one minute, so events are spread evenly and do
            // not arrive in a single burst.
            LapvaneClock::advance(60000 / 400);
        }
    }
    qint64 bytes = 0;
    int lines = 0;
    for (const QJsonObject &l : sent("write_sys_log")) {
        if (l.value("logStr").toString() == QLatin1String("local_request"))
            continue;
        ++lines;
        bytes += QJsonDocument(l).toJson(QJsonDocument::Compact).size();
    }
    // Three kinds (requests, codes, PINs): each its first line and then one a minute.
    QVERIFY2(lines <= 3 * (minutes + 1), qPrintable(QStringLiteral("%1 lines for %2 events").arg(lines).arg(events)));
    // A day at this rate: at most a few megabytes.
    QVERIFY2(bytes * (24 * 60 / minutes) < 5 * 1024 * 1024, qPrintable(QString::number(bytes)));
    // Staff hear of the codes and of the PINs, once each in these ten minutes.
    QStringList told;
    for (const QJsonObject &n : sent("operator_notice"))
        told << n.value("logData").toObject().keys().filter(QStringLiteral("wrong"));
    // Keys containing "wrong" tell the two notices apart. In each step the login comes before the
    // PIN check, so the notice about codes is the first of the two.
    QCOMPARE(told, (QStringList{"wrongAccessCodes", "wrongPins"}));
}

// A cashier's tablet and a kiosk known before a restart log in (check a PIN) right after it
// while codes and PINs are guessed from many addresses; the desk machine's own too. The file
// holds the addresses and when they were last known.
void TestTicketRequests::knownDevices_keptAcrossRestart()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    LapvaneClock::setFixed(1765000000000);
    makePlugin();
    form()->addRuns(1, -1, 0);
    // The racer sits in a queued run with the PIN 0412. The PIN has to belong to someone in the
    // queue, or a kiosk's check could not succeed and make its address known.
    QJsonObject racer{{"uuid", "{r}"}, {"name", "r"}, {"runCount", 1}, {"carModel", "Sodi"}, {"carId", -1},
                      {"lastName", "Петров"}, {"firstName", "Пётр"}, {"pinCodes", QJsonArray{"0412"}}};
    runs()->runAt(0)->addCompetitor(racer, false);
    const auto login = [this](const QString &address, const QString &code) {
        return local({{"request", "cashier_login"}, {"linkGuid", "link-" + address}, {"linkAddress", address},
                      {"requestData", QJsonObject{{"authCode", code}}}})
            .value("loginStatus").toString();
    };
    // A found racer fills in the uuid, which is turned into a plain "ok". Otherwise the first two
    // tab-separated fields are returned, the status and the message, so that the message can be
    // compared as well.
    const auto pin = [this](const QString &address, const QString &code) {
        QString uuid;
        const QString answer = form()->kioskPinCheck(address, code, &uuid);
        return uuid.isEmpty() ? answer.section('\t', 0, 1) : QStringLiteral("ok");
    };
    QCOMPARE(login("192.0.2.9", "4242"), QStringLiteral("ok"));
    QCOMPARE(pin("192.0.2.20", "0412"), QStringLiteral("ok"));
    // The hour between the logins and the restart makes the two times differ. "since" must hold
    // the time of the login, not the time at which the plugin was closed.
    LapvaneClock::advance(3600000);
    // The plugin is destroyed before the file is read and before the next one is built, so the
    // restart starts from what was stored and from nothing still held in memory.
    plugin.reset();
    QFile file(QDir(LapvanePaths::journalsDir()).filePath("known_devices.state"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonArray devices = QJsonDocument::fromJson(file.readAll()).array();
    QCOMPARE(devices.size(), 2);
    for (const QJsonValue &d : devices) {
        const QJsonObject o = d.toObject();
        // JSON numbers are doubles. A time in milliseconds of this size is well below 2^53, so it
        // survives the round trip exactly and can be compared as an integer.
        QCOMPARE(qint64(o.value("since").toDouble()), qint64(1765000000000));
        QCOMPARE(o.value("address").toString(),
                 QString::fromLatin1(o.value("kind").toString() == "cashier" ? "192.0.2.9" : "192.0.2.20"));
    }

    makePlugin();
    form()->addRuns(1, -1, 0);
    // The racer is put into the head run of the new plugin again, so the PIN 0412 can be found
    // after the restart.
    runs()->runAt(0)->addCompetitor(racer, false);
    // The local link hears of the tablet as soon as the bus is up.
    plugin->pluginSlot("main_module", "load_complete", {});
    // Just the cashier's address is passed on; the kiosk's address, although it is in the same
    // file, is not part of the list.
    QCOMPARE(sent("local_link_known_devices").value(0).value("addresses").toArray(), QJsonArray{"192.0.2.9"});
    // Guessing from forty fresh addresses empties both shared stocks.
    for (int i = 1; i <= 40; ++i) {
        QCOMPARE(login(QStringLiteral("203.0.113.%1").arg(i), QString::number(5000 + i)), QStringLiteral("fail"));
        QVERIFY(pin(QStringLiteral("203.0.113.%1").arg(i), QString::number(5000 + i)).startsWith("status:fail"));
    }
    // The right code and the right PIN from a fresh address are refused, which proves that both
    // stocks are really empty. Without this the four successes below would prove nothing about
    // known devices.
    QCOMPARE(login("203.0.113.41", "4242"), QStringLiteral("fail"));
    QCOMPARE(pin("203.0.113.41", "0412"), QString::fromUtf8("status:fail\tmessage:Подождите 36 с и отсканируйте билет снова"));
    // The known devices and the desk machine are answered at once.
    QCOMPARE(login("192.0.2.9", "4242"), QStringLiteral("ok"));
    QCOMPARE(login("127.0.0.1", "4242"), QStringLiteral("ok"));
    QCOMPARE(pin("192.0.2.20", "0412"), QStringLiteral("ok"));
    QCOMPARE(pin("127.0.0.1", "0412"), QStringLiteral("ok"));
    // Known for a day from their last login: still after 23 hours and a restart, not after 24.
    LapvaneClock::advance(23 * 3600000);
    plugin.reset();
    makePlugin();
    // The desk machine logged in and checked a PIN too, but it does not appear among the known
    // addresses.
    QCOMPARE(form()->knownCashierAddresses(), QStringList{"192.0.2.9"});
    QCOMPARE(form()->knownKioskAddresses(), QStringList{"192.0.2.20"});
    LapvaneClock::advance(3600000);
    plugin.reset();
    makePlugin();
    QCOMPARE(form()->knownCashierAddresses(), QStringList());
    QCOMPARE(form()->knownKioskAddresses(), QStringList());
}

void TestTicketRequests::localRequestLog_masksCodesAndTokens()
{
    makePlugin();
    // The login by code, a token check and a payment, each logged as the request it is.
    const QString token = cashierOn("A");
    QVERIFY(!token.isEmpty());
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cashierToken", token}}}});
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cashierToken", token}}}});
    // cashierOn clears the spy before its own request and nothing clears it afterwards, so the log
    // holds all three requests, the login by code included.
    const QList<QJsonObject> logs = sent("write_sys_log");
    QStringList masked;
    for (const QJsonObject &l : logs) {
        if (l.value("logStr").toString() != "local_request")
            continue;
        const QJsonObject data = l.value("logData").toObject().value("requestData").toObject();
        // Each of the three requests carries either a code or a token, so joining the two fields
        // gives one mask. A value logged in the clear would show up in the comparison as it is.
        masked.append(data.value("authCode").toString() + data.value("cashierToken").toString());
    }
    QCOMPARE(masked, (QStringList{"***", "***", "***"}));
}

void TestTicketRequests::runControl_onlyPausSendsRedFlag()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    LapvaneClock::setFixed(1765000000123);
    form()->addRuns(1, -1, 0);
    // The event sent to the timing side names the run by its runId while the client names it by
    // its queue guid, so the test sets an id of its own to see that the one is translated into the
    // other.
    runs()->runAt(0)->runId = 41;
    const QString guid = runs()->runAt(0)->runQueueGuid;
    // The command word is "paus". The full word "pause" is not known and sends no flag, so a
    // client has to use the short form exactly.
    local({{"request", "run_control"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cmd", "pause"}, {"runQueueGuid", guid}}}});
    QVERIFY(sent("insert_hit").isEmpty());
    local({{"request", "run_control"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cmd", "paus"}, {"runQueueGuid", guid}}}});
    QCOMPARE(sent("insert_hit"), (QList<QJsonObject>{{{"runId", 41}, {"flag", "RED"}, {"doRestartIfNeeded", true},
                                                       {"timestamp", 1765000000123.0}}}));
}

void TestTicketRequests::remote_trackCheckAndSkipAnswer()
{
    makePlugin();
    plugin->pluginSlot("database_plugin", "track_id_updated", {{"trackId", "T1"}, {"trackName", "Трасса"}});
    spy->clear();
    // The plugin was told track T1 and the request names T2, so it is turned down before the
    // ticket is looked at. "sinkId" is handed back beside the answer so that the sender can match
    // it.
    plugin->pluginSlot("online_server", "remote_control_data", {{"request", "checkTicket"}, {"trackId", "T2"}, {"sinkId", "s1"}});
    QCOMPARE(sent("remote_control_answer"),
             (QList<QJsonObject>{{{"req_answ", QJsonObject{{"status", "fail"}, {"message", QString::fromUtf8("Ошибка данных трассы!")},
                                                           {"srcRequest", "checkTicket"}}},
                                  {"sinkId", "s1"}}}));
    spy->clear();
    // The same mismatch with "skipAnswer" set sends nothing, not even the failure.
    plugin->pluginSlot("online_server", "remote_control_data", {{"request", "checkTicket"}, {"trackId", "T2"}, {"skipAnswer", true}});
    QVERIFY(sent("remote_control_answer").isEmpty());

    // A racer found in a later run is moved into the head run for "current".
    form()->addRuns(2, -1, 0);
    // The racer is placed in the second run while the request names "current", which stands for
    // the head run. The check at the end needs the racer in the head run, so finding the PIN alone
    // is not enough.
    runs()->runAt(1)->addCompetitor({{"uuid", "{r}"}, {"name", "Р"}, {"pinCodes", QJsonArray{"1234"}}, {"carModel", "Sodi"}}, false);
    spy->clear();
    plugin->pluginSlot("online_server", "remote_control_data",
                       {{"request", "checkTicket"}, {"trackId", "T1"}, {"pinCode", "1234"}, {"runQueueGuid", "current"}});
    // Queue broadcasts travel the same way; the answer names its request.
    QJsonObject answer;
    for (const QJsonObject &envelope : sent("remote_control_answer")) {
        if (envelope.value("req_answ").toObject().value("srcRequest").toString() == "checkTicket")
            answer = envelope.value("req_answ").toObject();
    }
    QCOMPARE(answer.value("status").toString(), QStringLiteral("ok"));
    QCOMPARE(answer.value("preset").toArray(), QJsonArray());
    QCOMPARE(answer.value("data").toObject().value("uuid").toString(), QStringLiteral("{r}"));
    QVERIFY(answer.value("data").toObject().contains("competitorId"));
    QVERIFY(runs()->runAt(0)->hasRacer("{r}"));
}

void TestTicketRequests::remote_updateRunDurationNeedsPositiveWholeValue()
{
    makePlugin();
    form()->addRuns(1, -1, 0);
    RunContainerWidget *run = runs()->runAt(0);
    // The run is marked as running because the new duration is also announced as
    // "current_run_finish_params", an event about the current run.
    run->setRunning(true);
    const int before = run->finishParam;
    spy->clear();
    // The request has no "newFinishParam", so there is no value to set: the run keeps its duration
    // and nothing is announced.
    plugin->pluginSlot("online_server", "remote_control_data",
                       {{"request", "doUpdateRunDuration"}, {"trackId", ""}, {"runQueueGuid", run->runQueueGuid}});
    QCOMPARE(run->finishParam, before);
    QVERIFY(sent("current_run_finish_params").isEmpty());
    plugin->pluginSlot("online_server", "remote_control_data",
                       {{"request", "doUpdateRunDuration"}, {"trackId", ""}, {"runQueueGuid", run->runQueueGuid}, {"newFinishParam", 900}});
    QCOMPARE(run->finishParam, 900);
    QCOMPARE(sent("current_run_finish_params"), (QList<QJsonObject>{{{"autoFinishParam", 900}, {"useAutoFinish", "TIME"}}}));
}

void TestTicketRequests::lookupDialog_listsOnlyLatestReply()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    // The reply to "ab" is held for 1.5 s, so it arrives after the reply to "abc", the search that
    // is on screen by then. The entry with id -1 is there to be left out of the list.
    const QJsonObject replies{
        {"a", QJsonObject{{"delay", 0}, {"results", QJsonArray()}}},
        {"ab", QJsonObject{{"delay", 1.5}, {"results", QJsonArray{QJsonObject{{"id", 99}, {"name", "Старый"}}}}}},
        {"abc", QJsonObject{{"delay", 0},
                            {"results", QJsonArray{QJsonObject{{"id", 5}, {"name", "Пять"}}, QJsonObject{{"id", -1}, {"name", "Нет"}},
                                                   QJsonObject{{"id", 7}, {"name", "Семь"}}}}}}};
    QProcess server;
    server.start("python3", {"-c", lookupServer, log, QString::fromUtf8(QJsonDocument(replies).toJson(QJsonDocument::Compact))});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
    const int port = server.readLine().trimmed().toInt();
    QVERIFY(port > 0);

    AddRacerFromDbDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AddRacerFromDbDialog"));
    // The tester watches the model for the whole test and reports wrong row counts or badly paired
    // insert and reset signals as test failures.
    QAbstractItemModelTester tester(dialog.resultsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    dialog.apiKey = "k 1";
    dialog.setServiceUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    // The late reply leaves no trace in the dialog when all is well, so the network manager's
    // finished signal is what shows that it has arrived.
    QSignalSpy finishedReplies(dialog.network(), &QNetworkAccessManager::finished);
    QLineEdit *edit = dialog.findChild<QLineEdit *>("leSearchString");
    QTest::keyClicks(edit, "abc");

    auto posts = [&log] {
        QFile f(log);
        QStringList bodies;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (!line.isEmpty())
                    bodies.append(QJsonDocument::fromJson(line).object().value("body").toString());
            }
        }
        return bodies;
    };
    QTRY_COMPARE_WITH_TIMEOUT(posts().size(), 3, 20000);
    // Each keystroke posts a search of its own, and the server handles them in separate threads.
    // Their order in the log is not fixed, hence the sorting. The space in the key is sent as %20.
    QStringList sorted = posts();
    sorted.sort();
    QCOMPARE(sorted, (QStringList{"apiKey=k%201&fullData=true&searchString=a", "apiKey=k%201&fullData=true&searchString=ab",
                                  "apiKey=k%201&fullData=true&searchString=abc"}));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.resultsModel()->items().size(), 2, 20000);
    // The late reply to "ab" arrives and changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(finishedReplies.size(), 3, 20000);
    // The two rows are compared again after all three replies are in. Had the reply to "ab" been
    // taken, the list would hold one row with id 99.
    QCOMPARE(dialog.resultsModel()->items().size(), 2);
    QCOMPARE(dialog.resultsModel()->items().at(0).id, 5);
    // The reply gives just "id" for this racer; the stored record has it as "clientId" as well,
    // which is the name the registration list uses.
    QCOMPARE(dialog.resultsModel()->items().at(1).record.value("clientId").toInt(), 7);
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    dialog.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/AddRacerFromDbDialog.png"));
    server.kill();
    server.waitForFinished();
}

// No online service address: the cashier reads in the window why nothing is found.
void TestTicketRequests::lookupDialog_withoutServiceSaysSoInTheWindow()
{
    AddRacerFromDbDialog dialog;
    dialog.setServiceUrl(QString());
    // The dialog has to be on screen, because isVisible is false for a child of a hidden window
    // whatever the notice's own state is.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *notice = dialog.findChild<QLabel *>("lServiceNotSet");
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QVERIFY(dialog.tellsServiceNotSet());
    QCOMPARE(notice->text(), QString::fromUtf8("Онлайн-сервис не настроен: поиск клиентов недоступен."));
    QTest::keyClicks(dialog.findChild<QLineEdit *>("leSearchString"), "89");
    QCOMPARE(dialog.resultsModel()->items().size(), 0);
    QVERIFY(notice->isVisible());
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    dialog.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/AddRacerFromDbDialog-noService.png"));
    // Setting an address takes the notice away at once, without a search and without the dialog
    // being opened again.
    dialog.setServiceUrl(QStringLiteral("http://127.0.0.1:9"));
    QVERIFY(!notice->isVisible());
    QVERIFY(!dialog.tellsServiceNotSet());
}

void TestTicketRequests::findRacerByNum_phonePostsFormEmailNothing()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    QProcess server;
    // The empty reply plan makes the server answer each search with no results. The test is about
    // what is posted, so the reply does not matter.
    server.start("python3", {"-c", lookupServer, log, "{}"});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
    const int port = server.readLine().trimmed().toInt();
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    form()->racerLookup()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "key+1"}});
    spy->clear();
    // The e-mail search is sent first, so a post made for it would stand in the log too. One
    // logged line means that just the phone search went out.
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"type", "email"}, {"value", "x@y"}}}});
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"type", "phone"}, {"value", "+7 900"}}}});
    // Neither request is answered on the spot: the phone search waits for the service, and a
    // search by e-mail is simply dropped.
    QVERIFY(sent("local_request_answer").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile(log).size() > 0, 20000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject post = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(post.value("path").toString(), QStringLiteral("/app/findracer.php"));
    QCOMPARE(post.value("type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    // In form data a bare plus sign is read as a space, so the one in the key and the one in the
    // phone number have to go as %2B. The space goes as %20. The link id is added so that the
    // reply can be matched to its client.
    QCOMPARE(post.value("body").toString(), QStringLiteral("apiKey=key%2B1&fullData=true&searchString=%2B7%20900&linkGuid=A"));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::setNewDiscount_registrationsOnly()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    KidItem kid;
    kid.firstName = "Маша";
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *a = list->itemFromIndex(list->addRacer("Иван", "А", QString(), {kid}, QString(), 0, -1, 1, -1));
    CheckInItem *b = list->itemFromIndex(list->addRacer("Иван", "Б", QString(), {}, QString(), 0, -1, 1, -1));
    const QString kidUuid = a->subItems.first()->uuid;
    // One request may name several registrations in a list. The kid's uuid is in the list as well
    // and is passed over: its discount stays "0" while both registrations get 10, kept as text.
    local({{"request", "set_new_discount"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"uuid", QJsonArray{a->uuid, b->uuid, kidUuid}}, {"newDiscountValue", 10}}}});
    QCOMPARE(a->discountValue, QStringLiteral("10"));
    QCOMPARE(b->discountValue, QStringLiteral("10"));
    QCOMPARE(a->subItems.first()->discountValue, QStringLiteral("0"));
}

void TestTicketRequests::registrationEdits_carModelRunCountPayMethod()
{
    // Both rows use the same number for id and common id. Requests below mix a sales id that does
    // not exist with a valid common id, to show which of the two decides.
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) VALUES"
                                  "(21,21,-1,'Взрослый','Sodi',700),(22,22,-1,'Детский','Kid',400);"),
             QString());
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    ClientsCheckInList *list = form()->checkInList();
    KidItem kid;
    kid.firstName = "Маша";
    CheckInItem *r = list->itemFromIndex(list->addRacer("Иван", "Петров", QString(), {kid}, QString(), 0, -1, 1, -1));
    CheckInItem *k = r->subItems.first();
    const QString ru = r->uuid;
    const QString ku = k->uuid;
    // The name is a plain string and the link is fixed, so each line below shows just what
    // changes: the request and its data.
    auto request = [this](const char *name, const QJsonObject &data) {
        return local({{"request", name}, {"linkGuid", "A"}, {"requestData", data}});
    };
    const QJsonObject onlyLink{{"linkGuid", "A"}};

    // The common id picks the item (the sales id is not compared); the list goes to the clients.
    QCOMPARE(request("set_new_car_model", {{"uuid", ru}, {"salesId", 999}, {"salesCommonId", 22}}), onlyLink);
    QCOMPARE(r->salesItem, QString::fromUtf8("Детский"));
    QCOMPARE(r->carModel, QStringLiteral("Kid"));
    QCOMPARE(r->price, 400.0);
    bool listSent = false;
    for (const QJsonObject &a : sent("local_request_answer"))
        listSent = listSent || a.value("checkInList").toArray().size() == 1;
    QVERIFY(listSent);
    request("set_new_car_model", {{"uuid", ku}, {"salesId", 21}, {"salesCommonId", 21}});
    QCOMPARE(k->salesItem, QString::fromUtf8("Взрослый"));
    // An item that is not in the current list changes nothing.
    request("set_new_car_model", {{"uuid", ru}, {"salesId", 5}, {"salesCommonId", 555}});
    QCOMPARE(r->salesItem, QString::fromUtf8("Детский"));

    // Run counts reach kids too; a count that is no whole number counts as 1.
    request("set_new_run_count", {{"uuid", ku}, {"newRunCount", 3}});
    QCOMPARE(k->runCount, 3);
    QCOMPARE(k->pinCodes.size(), 3);
    // The text "2" is not converted to a number and counts as 1, and so does 2.5 for the parent. A
    // count is not rounded or guessed from its text.
    request("set_new_run_count", {{"uuid", ku}, {"newRunCount", "2"}});
    QCOMPARE(k->runCount, 1);
    request("set_new_run_count", {{"uuid", ru}, {"newRunCount", 2.5}});
    QCOMPARE(r->runCount, 1);

    // An unknown uuid and an entry that is no text are skipped without stopping the rest: the
    // parent before them and the kid after them both get the new method.
    request("set_new_pay_method", {{"uuidList", QJsonArray{ru, "{nobody}", 5, ku}}, {"newPayMethod", "Карта"}});
    QCOMPARE(r->payMethod, QString::fromUtf8("Карта"));
    QCOMPARE(k->payMethod, QString::fromUtf8("Карта"));

    // Without a common id the sales item is taken away.
    request("set_new_car_model", {{"uuid", ru}, {"salesId", 22}});
    QVERIFY(r->salesItem.isEmpty());
    QCOMPARE(r->runCount, 0);

    // A paid registration keeps what was paid for, its kids too.
    request("set_new_car_model", {{"uuid", ku}, {"salesId", 22}, {"salesCommonId", 22}});
    // The state is set on the parent, while the requests name the kid. They change nothing, so the
    // kid is held by its parent's payment: the method stays "Карта" and the count stays at the 1
    // set earlier.
    r->payState = true;
    request("set_new_pay_method", {{"uuidList", QJsonArray{ku}}, {"newPayMethod", "Наличные"}});
    request("set_new_run_count", {{"uuid", ku}, {"newRunCount", 5}});
    QCOMPARE(k->payMethod, QString::fromUtf8("Карта"));
    QCOMPARE(k->runCount, 1);
}

void TestTicketRequests::availableCarsAndSelectCar()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    // Two cars of the same model and one of another, all free for runs. Car 1 is then given to А
    // in the first run and to В in the second, so "taken" has to be judged within one run.
    const QJsonArray cars{QJsonObject{{"id", 1}, {"name", "Sodi"}, {"num", "7"}, {"available_for_runs", true}},
                          QJsonObject{{"id", 2}, {"name", "Sodi"}, {"num", "8"}, {"available_for_runs", true}},
                          QJsonObject{{"id", 3}, {"name", "Kid"}, {"num", "1"}, {"available_for_runs", true}}};
    plugin->pluginSlot("database_plugin", "cars_list_changed", {{"cars", cars}});
    form()->addRuns(2, -1, 0);
    RunContainerWidget *head = runs()->runAt(0);
    RunContainerWidget *next = runs()->runAt(1);
    head->addCompetitor({{"uuid", "{a}"}, {"name", "А"}, {"carModel", "Sodi"}, {"carId", 1}, {"carNum", "7"}}, false);
    head->addCompetitor({{"uuid", "{b}"}, {"name", "Б"}, {"carModel", "Sodi"}}, false);
    next->addCompetitor({{"uuid", "{c}"}, {"name", "В"}, {"carModel", "Sodi"}, {"carId", 1}, {"carNum", "7"}}, false);

    // Б needs a "Sodi", which leaves cars 1 and 2. Car 1 is А's in this run, so car 2 is the one
    // offered; car 3 is of the wrong model.
    QCOMPARE(local({{"request", "get_available_cars"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"clientGuid", "{b}"}, {"runQueueGuid", head->runQueueGuid}}}}),
             (QJsonObject{{"linkGuid", "A"}, {"clientGuid", "{b}"}, {"runQueueGuid", head->runQueueGuid},
                          {"availableCarsList", QJsonArray{cars.at(1)}}}));
    // A racer the run does not hold has no model: no cars.
    QCOMPARE(local({{"request", "get_available_cars"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"clientGuid", "{c}"}, {"runQueueGuid", head->runQueueGuid}}}})
                 .value("availableCarsList").toArray(),
             QJsonArray());
    // An unknown run is different from an unknown racer: the answer has no car list at all, while
    // a racer who is not in the run gets an empty one.
    QCOMPARE(local({{"request", "get_available_cars"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"clientGuid", "{b}"}, {"runQueueGuid", "{none}"}}}}),
             (QJsonObject{{"linkGuid", "A"}}));

    // Car 7 goes to Б: А in the same run loses it, В in the other run keeps it.
    local({{"request", "select_car"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"runQueueGuid", head->runQueueGuid}, {"uuid", "{b}"}, {"targetCar", QJsonObject{{"id", 1}}}}}});
    QCOMPARE(head->competitorData("{a}").value("carId").toInt(), -1);
    QCOMPARE(head->competitorData("{a}").value("carNum").toString(), QString());
    QCOMPARE(head->competitorData("{b}").value("carId").toInt(), 1);
    QCOMPARE(head->competitorData("{b}").value("carNum").toString(), QStringLiteral("7"));
    QCOMPARE(next->competitorData("{c}").value("carId").toInt(), 1);

    // "current" names no run: the car is taken from every run and given to nobody.
    local({{"request", "select_car"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"runQueueGuid", "current"}, {"uuid", "{a}"}, {"targetCar", QJsonObject{{"id", 1}}}}}});
    QCOMPARE(head->competitorData("{b}").value("carId").toInt(), -1);
    QCOMPARE(next->competitorData("{c}").value("carId").toInt(), -1);
    QCOMPARE(head->competitorData("{a}").value("carId").toInt(), -1);
}

void TestTicketRequests::updateClientData_recordUpdatedBothEventsSent()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    plugin->pluginSlot("database_plugin", "track_id_updated", {{"trackId", "T1"}, {"trackName", "Трасса"}});
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *r = list->itemFromIndex(list->addRacerFromJson({{"clientId", 7}, {"firstName", "Иван"}, {"lastName", "Петров"}}));
    QVERIFY(r);
    // The client is found by its clientId among the registrations, and the listed record takes the
    // new first name and the agreement mark at once, without waiting for a reply.
    QCOMPARE(local({{"request", "update_client_data"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"clientId", 7}, {"firstName", "Пётр"}, {"safetyAgreementValid", true}}}}),
             (QJsonObject{{"linkGuid", "A"}}));
    QCOMPARE(r->firstName, QString::fromUtf8("Пётр"));
    QVERIFY(r->validSafetyAgreement);
    // The same data goes out as two events. The first carries the track's id as "trackKey", the
    // second has the fields exactly as the client sent them.
    QCOMPARE(sent("update_client_data"),
             (QList<QJsonObject>{{{"clientId", 7}, {"firstName", "Пётр"}, {"safetyAgreementValid", true}, {"trackKey", "T1"}}}));
    QCOMPARE(sent("update_local_client"),
             (QList<QJsonObject>{{{"clientId", 7}, {"firstName", "Пётр"}, {"safetyAgreementValid", true}}}));
}

void TestTicketRequests::refundFromClient_leavesRunsAndWritesNegativeRow()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');"), QString());
    makePlugin();
    const QString token = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}})
                              .value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());
    form()->addRuns(3, -1, 0);
    // The racer holds one seat in each of three runs and has paid 3 * 450 = 1350, so the refund of
    // 900 for two tickets is within both limits.
    const QJsonObject racer{{"uuid", "{r}"}, {"name", "Петров Иван"}, {"price", 450}, {"runCount", 3}, {"paySum", 1350},
                            {"payMethod", "Карта"}};
    for (int i = 0; i < 3; ++i)
        runs()->runAt(i)->addCompetitor(racer, false);

    // The named run does not hold the racer: nothing is refunded.
    QCOMPARE(local({{"request", "refund_tickets"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"runGuid", runs()->runAt(0)->runQueueGuid}, {"racerGuid", "{x}"},
                                                {"refundSum", 450}, {"refundTicketsCount", 1}}}}),
             (QJsonObject{{"linkGuid", "A"}}));
    // Payments are written by the worker in its own thread. Reading the table without draining
    // first could find 0 rows merely because a wrongly queued one had not been written yet.
    drain(form()->paymentsWorker());
    QCOMPARE(sqlite(mainDbFile(), "SELECT count(*) FROM payments;"), QStringLiteral("0"));

    // Two tickets: the named run's seat and the first other one go, the cashier is recorded.
    local({{"request", "refund_tickets"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"runGuid", runs()->runAt(1)->runQueueGuid}, {"racerGuid", "{r}"}, {"cashierToken", token},
                                       {"refundSum", 900}, {"refundTicketsCount", 2}, {"refundComment", "дождь"}}}});
    QVERIFY(!runs()->runAt(0)->hasRacer("{r}"));
    QVERIFY(!runs()->runAt(1)->hasRacer("{r}"));
    QVERIFY(runs()->runAt(2)->hasRacer("{r}"));
    drain(form()->paymentsWorker());
    // A refund is a row of its own with negative count and sum, -2 tickets and -900. The cashier's
    // 7 comes from the token, and the pay kind is the method the racer had paid with.
    QCOMPARE(sqlite(mainDbFile(), "SELECT tickets_count,sum,comment,cashier_id,pay_kind FROM payments;"),
             QString::fromUtf8("-2|-900.0|дождь|7|Карта"));
}

void TestTicketRequests::addNewCheckIn_fromClientAndRemoteRequests()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    const QJsonObject replies{
        {"clientId:12", QJsonObject{{"delay", 0},
                                    {"results", QJsonArray{QJsonObject{{"id", 12}, {"clientId", 12}, {"firstName", "Олег"},
                                                                       {"lastName", "Онлайнов"}}}}}}};
    QProcess server;
    const int port = startLookupServer(&server, log, replies);
    QVERIFY(port > 0);
    makePlugin();
    form()->racerLookup()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "k1"}});
    plugin->pluginSlot("database_plugin", "track_id_updated", {{"trackId", "T1"}, {"trackName", "Трасса"}});
    ClientsCheckInList *list = form()->checkInList();
    // Client ids of the listed registrations, in ascending order (new rows come first).
    auto clientIds = [list] {
        // The ids are sorted, so the comparisons below do not depend on where the list inserts a
        // new row. Kids are not included, as just the top rows are read.
        QList<int> ids;
        for (int row = 0; row < list->rowCount(); ++row)
            ids.append(list->itemFromIndex(list->index(row, 0))->clientId);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    auto rowOf = [list](int clientId) {
        for (int row = 0; row < list->rowCount(); ++row) {
            if (list->itemFromIndex(list->index(row, 0))->clientId == clientId)
                return row;
        }
        return -1;
    };
    auto remote = [this](const QJsonObject &request) {
        // The counterpart of local for online requests: it adds the matching track id, without
        // which the request would fail the track check, and picks the answer by "srcRequest". An
        // empty object means that the request was not answered.
        spy->clear();
        QJsonObject withTrack = request;
        withTrack.insert("trackId", "T1");
        plugin->pluginSlot("online_server", "remote_control_data", withTrack);
        QJsonObject answer;
        for (const QJsonObject &envelope : sent("remote_control_answer")) {
            const QJsonObject a = envelope.value("req_answ").toObject();
            if (a.value("srcRequest").toString() == request.value("request").toString())
                answer = a;
        }
        return answer;
    };

    // A cash-desk client's registration, once a cashier has logged in on its link.
    QVERIFY(!cashierOn("A").isEmpty());
    // The answer holds just the link id; the registration itself is seen in the list, and the
    // client's data is passed on once as "update_local_client".
    QCOMPARE(local({{"request", "add_new_checkin"}, {"linkGuid", "A"},
                    {"requestData", QJsonObject{{"clientId", 4}, {"firstName", "Анна"}, {"lastName", "Кассова"}}}}),
             (QJsonObject{{"linkGuid", "A"}}));
    QCOMPARE(clientIds(), QList<int>{4});
    QCOMPARE(sent("update_local_client").size(), 1);

    // An online registration that names its item is registered at once; another message is not.
    QCOMPARE(remote({{"request", "notify"}, {"msg", "new_ticket_reg"},
                     {"data", QJsonObject{{"racerId", 5}, {"firstName", "Ира"}, {"lastName", "Сетева"}, {"salesCommonId", 21}}}}),
             (QJsonObject{{"status", "ok"}, {"srcRequest", "notify"}}));
    QCOMPARE(remote({{"request", "notify"}, {"msg", "other"}, {"data", QJsonObject{{"racerId", 6}, {"salesCommonId", 21}}}}),
             QJsonObject());
    QCOMPARE(clientIds(), (QList<int>{4, 5}));

    // Without an item the racer is looked up by id and registered when the reply arrives.
    QCOMPARE(remote({{"request", "notify"}, {"msg", "new_ticket_reg"}, {"data", QJsonObject{{"racerId", 12}}}}).value("status").toString(),
             QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(clientIds(), (QList<int>{4, 5, 12}), 20000);
    // One post in all confirms that the registration with an item made no lookup. "code" travels
    // with the search and comes back in the reply, so the reply can be told from a client's
    // search.
    QCOMPARE(postedBodies(log), QStringList{"apiKey=k1&fullData=true&clientId=12&code=add_to_checkin"});
    QCOMPARE(list->itemFromIndex(list->index(rowOf(12), 0))->lastName, QString::fromUtf8("Онлайнов"));

    // "addRegistration": the new row is opened to show its kids.
    auto *tree = form()->findChild<QTreeView *>("tvCheckIn");
    QVERIFY(tree);
    QCOMPARE(remote({{"request", "addRegistration"},
                     {"racerData", QJsonObject{{"clientId", 30}, {"firstName", "Ольга"}, {"lastName", "Мамина"},
                                               {"subItems", QJsonArray{QJsonObject{{"firstName", "Петя"}, {"lastName", "Мамин"}}}}}}}),
             (QJsonObject{{"status", "ok"}, {"srcRequest", "addRegistration"}}));
    QCOMPARE(clientIds(), (QList<int>{4, 5, 12, 30}));
    QCOMPARE(list->itemFromIndex(list->index(rowOf(30), 0))->subItems.size(), 1);
    // Just the row added by "addRegistration" is opened. The one registered through the lookup
    // stays closed, so the view does not unfold by itself for each new row.
    QVERIFY(tree->isExpanded(tree->model()->index(rowOf(30), 0)));
    QVERIFY(!tree->isExpanded(tree->model()->index(rowOf(12), 0)));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::findRacerByNum_qrCodeBodyAndReplyAnsweredWithoutPersonalData()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    const QJsonObject replies{
        {"qrcode", QJsonObject{{"delay", 0},
                               {"results", QJsonArray{QJsonObject{{"id", 9}, {"clientId", 9}, {"firstName", "Вера"}, {"tel", "+7 900"},
                                                                  {"email", "v@x"}, {"birthDate", "2001-02-03"}}}}}}};
    QProcess server;
    const int port = startLookupServer(&server, log, replies);
    QVERIFY(port > 0);
    makePlugin();
    QVERIFY(!cashierOn("L").isEmpty());
    form()->racerLookup()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "k1"}});
    spy->clear();
    // Besides the three members that are passed on, the scanned value has "extra", which must not
    // reach the service.
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "L"},
                        {"requestData", QJsonObject{{"type", "qrCode"},
                                                    {"value", QJsonObject{{"action", "login"}, {"data", "a+b/c"}, {"iv", "x y"}, {"extra", 1}}}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(postedBodies(log).size(), 1, 20000);
    // "data" and "iv" encoded twice, then the whole JSON text encoded as a form value.
    const QByteArray code = R"({"action":"login","data":"a%252Bb%252Fc","iv":"x%2520y"})";
    QCOMPARE(postedBodies(log).first(),
             QString::fromLatin1("apiKey=k1&fullData=true&qrcode=" + code.toPercentEncoding() + "&linkGuid=L"));

    // The service's reply goes to the client without the personal data.
    QTRY_COMPARE_WITH_TIMEOUT(sent("local_request_answer").size(), 1, 20000);
    const QJsonObject answer = sent("local_request_answer").first();
    QCOMPARE(answer.value("code").toString(), QStringLiteral("racer_db_data"));
    QCOMPARE(answer.value("linkGuid").toString(), QStringLiteral("L"));
    // Phone, e-mail and birth date are gone from what the client gets, while the ids and the first
    // name remain.
    QCOMPARE(answer.value("results").toArray(), (QJsonArray{QJsonObject{{"id", 9}, {"clientId", 9}, {"firstName", "Вера"}}}));
    // The form itself keeps the full record under the client id, phone included. So a later
    // registration can use data that the cash-desk client was never sent.
    QCOMPARE(form()->knownClients().value(9).value("tel").toString(), QStringLiteral("+7 900"));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::findRacerByNum_answerGoesToAskerWhateverReplyNames_data()
{
    QTest::addColumn<QJsonObject>("plan");
    const QJsonArray results{QJsonObject{{"id", 9}, {"clientId", 9}, {"firstName", "Вера"}, {"tel", "+7 900"}}};
    QTest::newRow("the asker's link id") << QJsonObject{{"delay", 0}, {"results", results}};
    // A JSON null makes the server leave "linkGuid" out of its reply, while the plan without that
    // member sends back the link id it was given.
    QTest::newRow("no link id") << QJsonObject{{"delay", 0}, {"results", results}, {"replyLinkGuid", QJsonValue::Null}};
    QTest::newRow("another connection's link id") << QJsonObject{{"delay", 0}, {"results", results}, {"replyLinkGuid", "B"}};
    QTest::newRow("a kind of client") << QJsonObject{{"delay", 0}, {"results", results}, {"extra", QJsonObject{{"linkKind", "cashier"}}}};
}

void TestTicketRequests::findRacerByNum_answerGoesToAskerWhateverReplyNames()
{
    QFETCH(QJsonObject, plan);
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    QProcess server;
    const int port = startLookupServer(&server, log, {{"+7 900", plan}});
    QVERIFY(port > 0);
    makePlugin();
    // Two cashiers' apps; A asks.
    QVERIFY(!cashierOn("A").isEmpty());
    // B is logged in as well, so it would be a valid receiver. Without that login, an answer sent
    // to B could be missing for another reason than the right one.
    QVERIFY(!cashierOn("B").isEmpty());
    form()->racerLookup()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "k1"}});
    spy->clear();
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"type", "phone"}, {"value", "+7 900"}}}});
    // Exactly one answer may go out, so the asker's copy cannot be accompanied by another for the
    // connection that the reply names.
    QTRY_COMPARE_WITH_TIMEOUT(sent("local_request_answer").size(), 1, 20000);
    // The link server sends an answer with a link id and no kind to that connection alone.
    const QJsonObject answer = sent("local_request_answer").first();
    QCOMPARE(answer.value("code").toString(), QStringLiteral("racer_db_data"));
    QCOMPARE(answer.value("linkGuid").toString(), QStringLiteral("A"));
    // The row with "linkKind" in the reply is why this is checked: a member of that name copied
    // from the service into the answer would widen who receives it.
    QVERIFY(!answer.contains("linkKind"));
    QCOMPARE(answer.value("results").toArray(), (QJsonArray{QJsonObject{{"id", 9}, {"clientId", 9}, {"firstName", "Вера"}}}));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::queueEditsFromClient()
{
    makePlugin();
    QVERIFY(!cashierOn("A").isEmpty());
    form()->addRuns(2, -1, 0);
    RunContainerWidget *head = runs()->runAt(0);
    RunContainerWidget *next = runs()->runAt(1);
    const QString headGuid = head->runQueueGuid;
    const QString nextGuid = next->runQueueGuid;
    head->addCompetitor({{"uuid", "{a}"}, {"name", "А"}}, false);
    head->addCompetitor({{"uuid", "{b}"}, {"name", "Б"}}, false);
    auto request = [this](const char *name, const QJsonObject &data) {
        return local({{"request", name}, {"linkGuid", "A"}, {"requestData", data}});
    };

    // The answer shows the queue after the move.
    const QJsonObject moved = request("move_racer_to_run", {{"fromRun", headGuid}, {"toRun", nextGuid}, {"racerGuid", "{a}"}});
    QVERIFY(!head->hasRacer("{a}"));
    QVERIFY(next->hasRacer("{a}"));
    QCOMPARE(moved.value("runQueue").toObject(), form()->runQueueJson());
    // Into a run that already holds the racer: nothing moves.
    next->addCompetitor({{"uuid", "{b}"}, {"name", "Б"}}, false);
    // The racer already has a seat in the target run. Moving would either seat the racer twice or
    // lose a ticket, so both seats stay as they are.
    request("move_racer_to_run", {{"fromRun", headGuid}, {"toRun", nextGuid}, {"racerGuid", "{b}"}});
    QVERIFY(head->hasRacer("{b}"));

    // The racer sits in both runs now. Just the seat in the named run is removed and the other one
    // is kept.
    request("remove_racer_from_run", {{"runGuid", nextGuid}, {"racerGuid", "{b}"}});
    QVERIFY(!next->hasRacer("{b}"));
    QVERIFY(head->hasRacer("{b}"));
    bool broadcast = false; // the queue goes out again
    for (const QJsonObject &a : sent("local_request_answer"))
        broadcast = broadcast || a.value("request").toString() == QLatin1String("runQueueUpdate");
    QVERIFY(broadcast);

    request("lock_unlock_run", {{"runGuid", nextGuid}, {"lockState", true}});
    QVERIFY(next->runLocked);
    // "lockState" has to be a real boolean: the text "yes" counts as false, so this request opens
    // the run that the one before had locked.
    request("lock_unlock_run", {{"runGuid", nextGuid}, {"lockState", "yes"}});
    QVERIFY(!next->runLocked);

    // Two runs; a start time that is no whole number counts as "after the last run".
    request("add_new_run", {{"runsCount", 2}, {"startTime", 1.5}});
    // Runs asked for by a client are added a slice of the event loop at a time.
    QTRY_COMPARE_WITH_TIMEOUT(runs()->count(), 4, 10000);
    // The two new runs made four, and this leaves three. The run's widget may be gone after the
    // request, so the check uses the copied guid and no longer the pointer.
    request("delete_run_from_queue", {{"runGuid", nextGuid}});
    QCOMPARE(runs()->count(), 3);
    QVERIFY(!form()->queuedRun(nextGuid));
    // An empty guid must match no run; the count shows that the request does not fall back to the
    // head run.
    request("delete_run_from_queue", {{"runGuid", ""}});
    QCOMPARE(runs()->count(), 3);

    request("print_run", {{"runId", 12}});
    QCOMPARE(sent("print_run"), (QList<QJsonObject>{QJsonObject{{"runId", 12}}}));

    request("run_control", {{"cmd", "start"}, {"runQueueGuid", headGuid}});
    QCOMPARE(sent("start_run").size(), 1);
    QCOMPARE(sent("start_run").first().value("runQueueGuid").toString(), headGuid);
    // Both commands name the run by its queue guid. The exact comparison shows that closing sends
    // one event, with the command repeated inside it.
    request("run_control", {{"cmd", "close"}, {"runQueueGuid", headGuid}});
    QCOMPARE(sent("close_run"), (QList<QJsonObject>{{{"command", "close_run"}, {"runQueueGuid", headGuid}}}));
}

void TestTicketRequests::cashDataPriceTypeAndListRemovals()
{
    QCOMPARE(sqlite(mainDbFile(), "INSERT INTO price_types(id,name) VALUES(2,'Выходные');"), QString());
    makePlugin();
    plugin->pluginSlot("database_plugin", "track_id_updated", {{"trackId", "T1"}, {"trackName", "Трасса"}});
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *a = list->itemFromIndex(list->addRacer("Иван", "А", QString(), {}, QString(), 0, -1, 1, -1));
    list->addRacer("Иван", "Б", QString(), {}, QString(), 0, -1, 1, -1);
    QVERIFY(!cashierOn("A").isEmpty());
    const QJsonObject data = local({{"request", "cash_data"}, {"linkGuid", "A"}});
    // The names are compared as a whole sorted list, so a member added to the cash data or missing
    // from it fails here even if no other check reads it.
    QCOMPARE(data.keys(), (QStringList{"checkInList", "discountsList", "linkGuid", "paymentsKind", "priceList", "priceTypes", "trackName"}));
    QCOMPARE(data.value("checkInList").toArray().size(), 2);
    QCOMPARE(data.value("trackName").toString(), QString::fromUtf8("Трасса"));
    QCOMPARE(data.value("priceTypes").toObject().value("currentIndex").toInt(), 0);

    // The price type is chosen by its name; an unknown name keeps the choice.
    local({{"request", "set_price_type"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"priceName", "Выходные"}}}});
    // The model holds the price type's id, 2, while the cash data reports its place in the list,
    // 1. The two must not be mixed up: the client shows the list by place.
    QCOMPARE(form()->pricesModel()->currentPriceType(), 2);
    local({{"request", "set_price_type"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"priceName", "Нет такого"}}}});
    QCOMPARE(form()->pricesModel()->currentPriceType(), 2);
    QCOMPARE(local({{"request", "cash_data"}, {"linkGuid", "A"}}).value("priceTypes").toObject().value("currentIndex").toInt(), 1);

    // The unknown uuid in the list is passed over and does not stop the removal of the one that is
    // listed.
    local({{"request", "remove_checkin_items"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"removeList", QJsonArray{a->uuid, "{x}"}}}}});
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->itemFromIndex(list->index(0, 0))->lastName, QStringLiteral("Б"));
}

void TestTicketRequests::deskLookup_onlineDialogRegistersPick_data()
{
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<QString>("expectedBody");

    // The letters typed are Cyrillic, two bytes each in UTF-8, so "ан" becomes %D0%B0%D0%BD, and
    // the slash in the key becomes %2F.
    QTest::newRow("typed name") << false << QStringLiteral("apiKey=k%2F1&fullData=true&searchString=%D0%B0%D0%BD");
    // The scanned code goes unchanged in substance: no key, "data" and "iv" encoded twice.
    QTest::newRow("scanned code") << true << QStringLiteral(R"(qrcode={"data":"a%252Bb","fullData":true,"iv":"x%252B%252Fy"})");
}

void TestTicketRequests::deskLookup_onlineDialogRegistersPick()
{
    QFETCH(bool, scanned);
    QFETCH(QString, expectedBody);
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    const QJsonArray one{QJsonObject{{"id", 31}, {"name", "Сканова Анна"}, {"firstName", "Анна"}, {"lastName", "Сканова"}}};
    const QJsonObject replies{{"qrcode", QJsonObject{{"delay", 0}, {"results", one}}},
                              {QString::fromUtf8("ан"), QJsonObject{{"delay", 0}, {"results", one}}}};
    QProcess server;
    const int port = startLookupServer(&server, log, replies);
    QVERIFY(port > 0);
    makePlugin();
    form()->racerLookup()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "k/1"}});

    QString title;
    int listed = 0;
    // The handler is set before the dialog is opened, because the call that opens a modal dialog
    // does not return until the dialog is closed.
    onNextModal([&](QDialog *d) {
        auto *dialog = qobject_cast<AddRacerFromDbDialog *>(d);
        // Any other dialog is closed straight away, so an unexpected prompt ends in failed checks
        // below and not in a test that hangs.
        if (!dialog) {
            d->reject();
            return;
        }
        title = dialog->windowTitle();
        QVERIFY(!dialog->tellsServiceNotSet());
        if (!scanned) {
            auto *edit = dialog->findChild<QLineEdit *>("leSearchString");
            // The keys are sent one by one with their text, because keyClicks derives its key
            // codes from Latin characters and cannot type these letters.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_F, QString::fromUtf8("а"), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Y, QString::fromUtf8("н"), Qt::NoModifier);
        }
        // The wait may run out without a result. Nothing is checked inside the handler then; the
        // number of rows is stored and compared once the dialog has closed.
        TestSupport::waitFor([&] { return dialog->resultsModel()->items().size() == 1; }, 20000);
        listed = dialog->resultsModel()->items().size();
        // One row is taken without a selection.
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        // If Ok did not close the dialog, it is rejected here. Otherwise its event loop would go
        // on and the test would never reach the checks.
        if (dialog->isVisible())
            dialog->reject();
    });
    // Both ways lead to the same dialog: the scanner's text starts the search at once, while the
    // button opens an empty search line that the handler types into.
    if (scanned)
        form()->scannerText(QStringLiteral(R"({"iv":"x+/y","data":"a+b","action":"z"})"));
    else
        QTest::mouseClick(form()->findChild<QPushButton *>("bAddRacerFromDb"), Qt::LeftButton);

    QCOMPARE(title, QString::fromUtf8("Поиск клиента"));
    QCOMPARE(listed, 1);
    // Typing posts a search for the first letter as well as for both, so the expected body has to
    // be among the posts and need not be the only one.
    QVERIFY2(postedBodies(log).contains(expectedBody), qPrintable(postedBodies(log).join(" | ")));
    ClientsCheckInList *list = form()->checkInList();
    QCOMPARE(list->rowCount(), 1);
    // The reply had just "id": 31; the registration made from it has that as its clientId, the
    // same mapping the lookup dialog applies to its records.
    QCOMPARE(list->itemFromIndex(list->index(0, 0))->clientId, 31);
    QCOMPARE(list->itemFromIndex(list->index(0, 0))->lastName, QString::fromUtf8("Сканова"));
    server.kill();
    server.waitForFinished();
}

QTEST_MAIN(TestTicketRequests)
#include "tst_ticketrequests.moc"
