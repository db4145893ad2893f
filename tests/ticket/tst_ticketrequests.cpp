// Requests from outside the desk: cash-desk clients ("local_request"), cashier logins against the
// staff table, the online run control ("remote_control_data") and the online racer lookup dialog
// against a python3 HTTP server on loopback.
#include "addracerfromdbdialog.h"
#include "lapvaneclock.h"
#include "lapvaneticketplugin.h"
#include "qrunqueuelistwidget.h"
#include "runcontainerwidget.h"
#include "ticketprompts.h"
#include "tickettestutil.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TicketTest;

namespace {

class QuietPrompts : public TicketPrompts
{
public:
    bool askText(QWidget *, const QString &, const QString &, const QString &, QString *) override { return false; }
    bool askYesNo(QWidget *, const QString &, const QString &) override { return true; }
    bool askColor(const QColor &, QColor *) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override {}
};

// A loopback HTTP server that logs every POST body and answers from a script of replies:
// a reply to searchString=X is delayed by delays[X] seconds.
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
        text = fields.get("searchString", "")
        plan = replies.get(text, {"delay": 0, "results": []})
        time.sleep(plan["delay"])
        data = json.dumps({"status": "ok", "results": plan["results"]}).encode()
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

} // namespace

class TestTicketRequests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void runQueue_answersQueueHistoryAndArchive();
    void runs_isNoRequestName();
    void moveRunInQueue_currentRunStaysOtherMovesUp();
    void payAndSeat_cashierIdFromTokenAndNoRepeatSeat();
    void cashierLogin_cases();
    void cashierLogin_withoutLinkGuidNotCarriedOut();
    void localRequestLog_masksCodesAndTokens();
    void runControl_onlyPausSendsRedFlag();
    void remote_trackCheckAndSkipAnswer();
    void remote_updateRunDurationNeedsPositiveWholeValue();
    void lookupDialog_listsOnlyLatestReply();
    void findRacerByNum_phonePostsFormEmailNothing();
    void setNewDiscount_registrationsOnly();

private:
    void makePlugin();
    QJsonObject local(const QJsonObject &request);
    QList<QJsonObject> sent(const QString &event) const;
    TicketPluginForm *form() const { return plugin->form(); }
    QRunQueueListWidget *runs() const { return form()->runsList(); }
    CheckInItem *registration(const QString &last, int runs);

    std::unique_ptr<LapvaneTicketPlugin> plugin;
    std::unique_ptr<QSignalSpy> spy;
    QuietPrompts prompts;
};

void TestTicketRequests::init()
{
    resetUserData();
    QVERIFY(makeMainDatabase());
}

void TestTicketRequests::cleanup()
{
    spy.reset();
    plugin.reset();
    LapvaneClock::reset();
}

void TestTicketRequests::makePlugin()
{
    plugin.reset(new LapvaneTicketPlugin);
    form()->setPrompts(&prompts);
    spy.reset(new QSignalSpy(plugin.get(), &VexoPluginInterface::pluginSignal));
}

QJsonObject TestTicketRequests::local(const QJsonObject &request)
{
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", request);
    const QList<QJsonObject> answers = sent("local_request_answer");
    for (const QJsonObject &a : answers) {
        if (!a.contains("request")) // queue broadcasts carry "request"; answers do not
            return a;
    }
    return {};
}

QList<QJsonObject> TestTicketRequests::sent(const QString &event) const
{
    QList<QJsonObject> payloads;
    for (const QList<QVariant> &args : *spy) {
        if (args.at(1).toString() == event)
            payloads.append(args.at(2).toJsonObject());
    }
    return payloads;
}

CheckInItem *TestTicketRequests::registration(const QString &last, int count)
{
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *r = list->itemFromIndex(list->addRacer("Иван", last, QString(), {}, QString(), 0, -1, count, -1));
    r->salesItem = QStringLiteral("Заезд");
    r->salesId = 1;
    r->payMethod = QStringLiteral("Наличные");
    r->paySum = 500;
    return r;
}

void TestTicketRequests::runQueue_answersQueueHistoryAndArchive()
{
    makePlugin();
    QJsonObject answer = local({{"request", "run_queue"}, {"linkGuid", "A"}});
    QCOMPARE(answer.value("linkGuid").toString(), QStringLiteral("A"));
    QCOMPARE(answer.value("runQueue").toObject(), (QJsonObject{{"pendingRuns", QJsonArray()}}));
    QVERIFY(answer.value("runsArchive").isNull());

    form()->addRuns(2, -1, 0);
    answer = local({{"request", "run_queue"}, {"linkGuid", "A"}});
    const QJsonObject queue = answer.value("runQueue").toObject();
    QCOMPARE(queue.value("currentRun").toObject().value("runQueueGuid").toString(), runs()->runAt(0)->runQueueGuid);
    QCOMPARE(queue.value("pendingRuns").toArray().size(), 1);
    QVERIFY(answer.value("runHistory").toObject().contains("runHistoryList"));
    QVERIFY(answer.value("runsArchive").isNull());
    QCOMPARE(answer.value("forceReload").toBool(), true);
    QCOMPARE(answer.keys(), (QStringList{"forceReload", "linkGuid", "runHistory", "runQueue", "runsArchive"}));
}

void TestTicketRequests::runs_isNoRequestName()
{
    makePlugin();
    QCOMPARE(local({{"request", "runs"}, {"linkGuid", "A"}}), (QJsonObject{{"linkGuid", "A"}}));
    // Without a link id there is no one to answer.
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", {{"request", "runs"}});
    QVERIFY(sent("local_request_answer").isEmpty());
}

void TestTicketRequests::moveRunInQueue_currentRunStaysOtherMovesUp()
{
    makePlugin();
    form()->addRuns(3, -1, 0);
    const QString first = runs()->runAt(0)->runQueueGuid;
    const QString third = runs()->runAt(2)->runQueueGuid;
    spy->clear();
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "move_run_in_queue"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"srcGuid", first}, {"dstGuid", third}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    QCOMPARE(runs()->runAt(0)->runQueueGuid, first);

    local({{"request", "move_run_in_queue"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"srcGuid", third}, {"dstGuid", first}}}});
    QCOMPARE(runs()->runAt(0)->runQueueGuid, third);
    QCOMPARE(runs()->runAt(1)->runQueueGuid, first);
    QCOMPARE(runs()->count(), 3);
}

void TestTicketRequests::payAndSeat_cashierIdFromTokenAndNoRepeatSeat()
{
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES(7,'Кузнецова','Мария','','4242');").contains("Error"));
    makePlugin();
    QSignalSpy payments(form()->checkInList(), &ClientsCheckInList::paymentUpdate);
    const QJsonObject login = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    const QString token = login.value("cashierLoginData").toObject().value("cashierToken").toString();
    QVERIFY(!token.isEmpty());

    CheckInItem *unknown = registration("Первый", 1);
    const QString unknownUuid = unknown->uuid;
    local({{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"uuidList", QJsonArray{unknownUuid}}, {"cashierToken", "{nobody}"}}}});
    QCOMPARE(payments.size(), 1);
    QCOMPARE(payments.first().first().toJsonObject().value("cashierId").toInt(), -1);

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
    QCOMPARE(payments.first().first().toJsonObject().value("cashierId").toInt(), 7);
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
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,mid_name,access_code) VALUES"
                                  "(7,'Кузнецова','Мария','','4242'),(8,'A','B','C','1111'),(9,'D','E','F','1111');")
                 .contains("Error"));
    makePlugin();
    QCOMPARE(local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject()}}),
             (QJsonObject{{"linkGuid", "A"}, {"loginStatus", "fail"}, {"code", "cashier_login"}, {"cashierLoginData", QJsonObject()}}));
    const QJsonObject first = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    QCOMPARE(first.value("loginStatus").toString(), QStringLiteral("ok"));
    QCOMPARE(first.value("cashierLoginData").toObject().value("cashierName").toString(), QString::fromUtf8("Кузнецова Мария"));
    const QString token1 = first.value("cashierLoginData").toObject().value("cashierToken").toString();
    QCOMPARE(token1.size(), 38);
    const QString token2 = local({{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}})
                               .value("cashierLoginData").toObject().value("cashierToken").toString();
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
    QCOMPARE(form()->cashierIdByToken(token2), 7);
    QCOMPARE(form()->cashierIdByToken(token1), -1);
}

void TestTicketRequests::cashierLogin_withoutLinkGuidNotCarriedOut()
{
    QVERIFY(!sqlite(mainDbFile(), "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(7,'K','M','4242');").contains("Error"));
    makePlugin();
    spy->clear();
    plugin->pluginSlot("online_server", "local_request", {{"request", "cashier_login"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    QVERIFY(form()->operators.isEmpty());
}

void TestTicketRequests::localRequestLog_masksCodesAndTokens()
{
    makePlugin();
    spy->clear();
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "cashier_login"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"authCode", "4242"}}}});
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "pay_and_seat_to_runs"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"cashierToken", "{t}"}}}});
    const QList<QJsonObject> logs = sent("write_sys_log");
    QStringList masked;
    for (const QJsonObject &l : logs) {
        if (l.value("logStr").toString() != "local_request")
            continue;
        const QJsonObject data = l.value("logData").toObject().value("requestData").toObject();
        masked.append(data.value("authCode").toString() + data.value("cashierToken").toString());
    }
    QCOMPARE(masked, (QStringList{"***", "***"}));
}

void TestTicketRequests::runControl_onlyPausSendsRedFlag()
{
    makePlugin();
    LapvaneClock::setFixed(1765000000123);
    form()->addRuns(1, -1, 0);
    runs()->runAt(0)->runId = 41;
    const QString guid = runs()->runAt(0)->runQueueGuid;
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
    plugin->pluginSlot("online_server", "remote_control_data", {{"request", "checkTicket"}, {"trackId", "T2"}, {"sinkId", "s1"}});
    QCOMPARE(sent("remote_control_answer"),
             (QList<QJsonObject>{{{"req_answ", QJsonObject{{"status", "fail"}, {"message", QString::fromUtf8("Ошибка данных трассы!")},
                                                           {"srcRequest", "checkTicket"}}},
                                  {"sinkId", "s1"}}}));
    spy->clear();
    plugin->pluginSlot("online_server", "remote_control_data", {{"request", "checkTicket"}, {"trackId", "T2"}, {"skipAnswer", true}});
    QVERIFY(sent("remote_control_answer").isEmpty());

    // A racer found in a later run is moved into the head run for "current".
    form()->addRuns(2, -1, 0);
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
    run->setRunning(true);
    const int before = run->finishParam;
    spy->clear();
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
    QAbstractItemModelTester tester(dialog.resultsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    dialog.apiKey = "k 1";
    dialog.setServiceUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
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
    QStringList sorted = posts();
    sorted.sort();
    QCOMPARE(sorted, (QStringList{"apiKey=k%201&fullData=true&searchString=a", "apiKey=k%201&fullData=true&searchString=ab",
                                  "apiKey=k%201&fullData=true&searchString=abc"}));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.resultsModel()->items().size(), 2, 20000);
    // The late reply to "ab" arrives and changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(finishedReplies.size(), 3, 20000);
    QCOMPARE(dialog.resultsModel()->items().size(), 2);
    QCOMPARE(dialog.resultsModel()->items().at(0).id, 5);
    QCOMPARE(dialog.resultsModel()->items().at(1).record.value("clientId").toInt(), 7);
    QDir().mkpath(QStringLiteral(LAPVANE_SCREENSHOTS_DIR));
    dialog.grab().save(QStringLiteral(LAPVANE_SCREENSHOTS_DIR "/AddRacerFromDbDialog.png"));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::findRacerByNum_phonePostsFormEmailNothing()
{
    QTemporaryDir dir;
    const QString log = dir.filePath("posts.log");
    QProcess server;
    server.start("python3", {"-c", lookupServer, log, "{}"});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
    const int port = server.readLine().trimmed().toInt();
    makePlugin();
    form()->serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    plugin->pluginSlot("remoteservice_plugin", "online_service_status", {{"enabled", true}, {"apiKey", "key+1"}});
    spy->clear();
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"type", "email"}, {"value", "x@y"}}}});
    plugin->pluginSlot("online_server", "local_request",
                       {{"request", "find_racer_by_num"}, {"linkGuid", "A"}, {"requestData", QJsonObject{{"type", "phone"}, {"value", "+7 900"}}}});
    QVERIFY(sent("local_request_answer").isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile(log).size() > 0, 20000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject post = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(post.value("path").toString(), QStringLiteral("/app/findracer.php"));
    QCOMPARE(post.value("type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(post.value("body").toString(), QStringLiteral("apiKey=key%2B1&fullData=true&searchString=%2B7%20900&linkGuid=A"));
    server.kill();
    server.waitForFinished();
}

void TestTicketRequests::setNewDiscount_registrationsOnly()
{
    makePlugin();
    KidItem kid;
    kid.firstName = "Маша";
    ClientsCheckInList *list = form()->checkInList();
    CheckInItem *a = list->itemFromIndex(list->addRacer("Иван", "А", QString(), {kid}, QString(), 0, -1, 1, -1));
    CheckInItem *b = list->itemFromIndex(list->addRacer("Иван", "Б", QString(), {}, QString(), 0, -1, 1, -1));
    const QString kidUuid = a->subItems.first()->uuid;
    local({{"request", "set_new_discount"}, {"linkGuid", "A"},
           {"requestData", QJsonObject{{"uuid", QJsonArray{a->uuid, b->uuid, kidUuid}}, {"newDiscountValue", 10}}}});
    QCOMPARE(a->discountValue, QStringLiteral("10"));
    QCOMPARE(b->discountValue, QStringLiteral("10"));
    QCOMPARE(a->subItems.first()->discountValue, QStringLiteral("0"));
}

QTEST_MAIN(TestTicketRequests)
#include "tst_ticketrequests.moc"
