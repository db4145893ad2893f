// Cash-desk requests over the real local link: lapvane-qt with the web scoreboard, ticket desk
// and database plug-ins and a probe that records everything the desk sends, a private cupsd with
// the receipt printer, python3 WebSocket clients on loopback. A cashier's client logs in and keeps
// the desk's registrations and runs in view; other clients try what a hostile host on the track's
// network would, and the desk must answer them as it answers a refusal and change nothing.
#include "linkfixture.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QString cashierCode = QStringLiteral("4242");
// Another cashier's, for the logins of a tablet that reconnects all day.
const QString tabletCode = QStringLiteral("5151");
const QString clientName = QStringLiteral("Kassa Ivan");

QString compactText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The desk's PIN codes (the kiosk boarding codes), wherever they sit in a message.
bool isPinKey(const QString &key)
{
    return key == QLatin1String("pinCodes") || key == QLatin1String("pinCode") || key == QLatin1String("currentPinCode");
}

using Leaf = std::function<QJsonValue(const QJsonValue &leaf, const QString &key)>;

// The value with every leaf (what is neither an array nor an object) replaced by what `leaf`
// makes of it and of the key it sits under; an array's elements sit under the array's key.
QJsonValue leavesMapped(const QJsonValue &value, const Leaf &leaf, const QString &key = QString())
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(leavesMapped(v, leaf, key));
        return out;
    }
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), leavesMapped(it.value(), leaf, it.key()));
        return out;
    }
    return leaf(value, key);
}

// What a connection without a login should get of a message: every PIN code emptied.
QJsonValue pinsEmptied(const QJsonValue &value)
{
    return leavesMapped(value, [](const QJsonValue &v, const QString &key) { return isPinKey(key) ? QJsonValue(QString()) : v; });
}

// The PIN codes a message holds, empty ones left out.
QStringList pinsIn(const QJsonValue &value)
{
    QStringList pins;
    leavesMapped(value, [&pins](const QJsonValue &v, const QString &key) {
        if (isPinKey(key) && !v.toVariant().toString().isEmpty())
            pins << v.toVariant().toString();
        return v;
    });
    return pins;
}

// The answer to "run_queue" (the queue's broadcast names itself in "request" and has no archive).
// The queue without its start times: the desk moves them on with the clock once a minute.
QJsonValue withoutStartTimes(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &v : value.toArray())
            out.append(withoutStartTimes(v));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("runStartTime"))
            out.insert(it.key(), withoutStartTimes(it.value()));
    }
    return out;
}

bool isRunQueueAnswer(const QJsonObject &m)
{
    return m.contains(QStringLiteral("runsArchive")) && m.contains(QStringLiteral("runQueue")) && !m.contains(QStringLiteral("request"));
}

// A cash-desk client: one connection, its link id, its answers in order.
class DeskClient
{
public:
    DeskClient() : m_peer(new Peer({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:9180/")})) {}

    bool open() { return waitMessages(*m_peer, 3, 20000) && !(m_guid = guidOf(*m_peer)).isEmpty(); }
    QString guid() const { return m_guid; }
    QString token() const { return m_token; }
    QList<QJsonObject> messages(int from = 0) { return messagesOf(*m_peer, from); }
    int messageCount() { return ::messageCount(*m_peer); }
    void sendRaw(const QString &text) { m_peer->send(text); }

    // Sends a request as written, then a "run_queue" of its own: answers come in the order of
    // the requests, so everything addressed to this client before the second one's answer is
    // the first one's. Returns that answer, {} when the request had none.
    QJsonObject ask(const QString &text)
    {
        const bool queueAsked = QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("request"))
                                == QJsonValue(QStringLiteral("run_queue"));
        const int from = messageCount();
        m_peer->send(text);
        m_peer->send(compactText({{"request", "run_queue"}, {"linkGuid", m_guid}}));
        QList<QJsonObject> mine;
        const bool came = waitFor([&] {
            mine.clear();
            int queues = 0;
            for (const QJsonObject &m : messages(from)) {
                if (m.value(QStringLiteral("linkGuid")).toString() != m_guid)
                    continue;
                mine << m;
                queues += isRunQueueAnswer(m) ? 1 : 0;
            }
            return queues >= (queueAsked ? 2 : 1);
        }, 20000);
        if (!came || (!queueAsked && mine.size() < 2))
            return QJsonObject();
        return mine.first();
    }
    QJsonObject ask(const QString &request, const QJsonObject &data, const QString &linkGuid = QString())
    {
        const QJsonObject message{{"request", request}, {"requestData", data},
                                  {"linkGuid", linkGuid.isEmpty() ? m_guid : linkGuid}};
        return ask(compactText(message));
    }
    QString login(const QString &code)
    {
        const QJsonObject answer = ask(QStringLiteral("cashier_login"), {{"authCode", code}});
        m_token = answer.value("cashierLoginData").toObject().value("cashierToken").toString();
        return m_token;
    }

private:
    std::unique_ptr<Peer> m_peer;
    QString m_guid;
    QString m_token;
};

// What the desk holds and has done, as the cashier and the track see it.
struct DeskView
{
    QJsonObject cash;   // registrations, prices, discounts, payment methods
    QJsonObject queue;  // queued runs, history, archive
    QString database;   // every row of the main database
    int receipts = 0;   // jobs of the receipt printer

    bool operator==(const DeskView &o) const
    {
        return cash == o.cash && queue == o.queue && database == o.database && receipts == o.receipts;
    }
    QString differences(const DeskView &o) const
    {
        QStringList parts;
        if (cash != o.cash)
            parts << "cash_data: " + compactText(cash) + "\n  now: " + compactText(o.cash);
        if (queue != o.queue)
            parts << "run_queue: " + compactText(queue) + "\n  now: " + compactText(o.queue);
        if (database != o.database)
            parts << "database rows differ";
        if (receipts != o.receipts)
            parts << QStringLiteral("receipts %1 -> %2").arg(receipts).arg(o.receipts);
        return parts.join('\n');
    }
};

bool haveCups()
{
    return !qEnvironmentVariableIsEmpty("LAPVANE_CUPS_SPOOL");
}

int receiptJobs()
{
    if (!haveCups())
        return 0;
    QProcess p;
    p.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), QStringLiteral("POS58")});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? 0 : out.split('\n').size();
}

// A cashier's app that connects, logs in with the code and goes, on a new connection each time;
// how many of the logins were answered "ok".
int loginsOnNewConnections(int count, const QString &code)
{
    int ok = 0;
    for (int i = 0; i < count; ++i) {
        QWebSocket ws;
        QString guid;
        QJsonObject answer;
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &text) {
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            if (guid.isEmpty() && m.contains(QStringLiteral("guid"))) {
                guid = m.value(QStringLiteral("guid")).toString();
                ws.sendTextMessage(compactText({{"request", "cashier_login"}, {"linkGuid", guid},
                                                {"requestData", QJsonObject{{"authCode", code}}}}));
            } else if (m.value(QStringLiteral("code")).toString() == QLatin1String("cashier_login")) {
                answer = m;
            }
        });
        ws.open(QUrl(QStringLiteral("ws://127.0.0.1:9180/")));
        if (!waitFor([&] { return !answer.isEmpty(); }, 20000))
            return ok;
        ok += answer.value(QStringLiteral("loginStatus")).toString() == QLatin1String("ok") ? 1 : 0;
        ws.close();
        if (!waitFor([&] { return ws.state() == QAbstractSocket::UnconnectedState; }, 20000))
            return ok;
    }
    return ok;
}

// Lines of the system log files that hold every text given.
int logLinesWith(const QStringList &texts)
{
    return linesWith(LapvanePaths::dataDir() + QStringLiteral("/Logs"), texts);
}

} // namespace

class TestWebScoreboardDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void requests_needALoginToChangeAnything_data();
    void requests_needALoginToChangeAnything();
    void attack_changesNothingAndIsAnsweredWithLinkIdOnly_data();
    void attack_changesNothingAndIsAnsweredWithLinkIdOnly();
    void cashier_loggedInOnItsConnectionIsServed();
    void pinCodes_reachOnlyTheLoggedInConnection();
    void cashier_stillServedAfter300OtherLogins();
    // Last: the guessing leaves loopback slowed for the rest of the hour.
    void logins_guessedCodesAreSlowedAndLoggedOnce();

private:
    DeskView view();
    // The desk's events (the probe's records) from index `from` on.
    QList<QJsonObject> deskEvents(int from);
    int eventCount() { return readJsonLines(probeLog).size(); }
    // The desk's events since `from` other than answers to these links, requests logged as
    // carried out, and lines about refused requests and failed logins.
    QStringList otherEvents(int from, const QStringList &links);
    // Registrations of the cashier's: "@unpaid" (priced, not paid) and "@seated" (paid and seated in
    // "@run"), a queued run "@run2" after the current one and the first price type; made again
    // where an earlier case changed or took them away.
    void ensureFixture();
    QString addPriced(const QString &uuid, int clientId = -1);
    QJsonValue filled(const QJsonValue &v, const QString &token);
    // Whether uuid sits in a queued run: run gets the first that holds it, other a later run
    // than the current one that is not that run.
    bool seatedIn(const QString &uuid, QString *run, QString *other);

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    std::unique_ptr<DeskClient> cashier;
    QString probeLog;
    QString seatedUuid;
    QString seatedRun;
    QString otherRun;
    QString unpaidUuid;
    QJsonObject unpaidAsMade;
    int made = 0;
    int newcomers = 0;
};

void TestWebScoreboardDesk::initTestCase()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QVERIFY(MainDb::recreate());
    // A second price type with its own price of the run, a client the desk knows, a staff row
    // without an access code (the column's default).
    QCOMPARE(MainDb::sqlite(QStringLiteral("INSERT INTO personal(id,last_name,first_name,mid_name,access_code) "
                                           "VALUES(7,'Kassa','Anna','','%1');"
                                           "INSERT INTO personal(id,last_name,first_name) VALUES(8,'Bez','Koda');"
                                           "INSERT INTO personal(id,last_name,first_name,access_code) VALUES(9,'Plan','Shet','%3');"
                                           "INSERT INTO price_types(id,name) VALUES(2,'Weekend');"
                                           "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                                           "VALUES(77,77,-1,'Run','Kart',800),(78,77,2,'Run','Kart',300);"
                                           "INSERT INTO clients(client_id,name) VALUES(501,'%2');"
                                           "INSERT INTO cars(id,name,num,transponder_id) VALUES"
                                           "(1,'Kart','11',2001),(2,'Kart','12',2002),(3,'Kart','13',2003);")
                                 .arg(cashierCode, clientName, tabletCode)),
             QString());
    tmp.reset(new QTemporaryDir);
    app.reset(new AppFolder(tmp->path()));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-webscoreboard-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    // In the places of the timing service, the printing and the remote service link: everything
    // the desk sends reaches the probe once one name of it is taken.
    probeLog = app->addProbe(QStringLiteral("track.so"),
                             {{"moduleId", "track_probe"},
                              {"sent", QJsonArray()},
                              {"received", QJsonArray{"start_run", "insert_hit", "print_document", "print_results", "print_run",
                                                      "update_local_client", "update_remote_prices", "update_remote_payments",
                                                      "local_request_answer", "write_sys_log"}}});
    host.reset(new HostRun(*app));
    QVERIFY(host->start());
    QVERIFY(WebFixture::waitForPort(9180, 30000));
}

void TestWebScoreboardDesk::init()
{
    // A connection of its own for every case: a client lives two minutes at most.
    cashier.reset(new DeskClient);
    QVERIFY(cashier->open());
    ensureFixture();
}

void TestWebScoreboardDesk::cleanupTestCase()
{
    cashier.reset();
    if (host) {
        host->process().terminate();
        host->waitForExit(30000);
    }
}

QString TestWebScoreboardDesk::addPriced(const QString &uuid, int clientId)
{
    QJsonObject registration{{"uuid", uuid}, {"firstName", "Ivan"}, {"lastName", uuid.mid(1, 8)}, {"runCount", 1}};
    if (clientId != -1)
        registration.insert("clientId", clientId);
    if (cashier->ask("add_new_checkin", registration).isEmpty()
        || cashier->ask("set_new_car_model", {{"uuid", uuid}, {"salesId", 77}, {"salesCommonId", 77}}).isEmpty()
        || cashier->ask("set_new_pay_method", {{"uuidList", QJsonArray{uuid}}, {"newPayMethod", "Cash"}}).isEmpty())
        return QString();
    return uuid;
}

bool TestWebScoreboardDesk::seatedIn(const QString &uuid, QString *run, QString *other)
{
    const QJsonObject queue = cashier->ask("run_queue", {}).value("runQueue").toObject();
    QJsonArray all{queue.value("currentRun")};
    for (const QJsonValue &r : queue.value("pendingRuns").toArray())
        all.append(r);
    run->clear();
    other->clear();
    QStringList guids;
    for (const QJsonValue &r : all) {
        const QJsonObject o = r.toObject();
        if (o.isEmpty())
            continue;
        guids << o.value("runQueueGuid").toString();
        bool holds = false;
        for (const QJsonValue &c : o.value("runCompetitors").toObject())
            holds = holds || (!uuid.isEmpty() && c.toObject().value("uuid").toString() == uuid);
        if (holds && run->isEmpty())
            *run = guids.last();
    }
    // The other run is never the current one: that one cannot be moved.
    for (int i = 1; i < guids.size() && other->isEmpty(); ++i) {
        if (guids.at(i) != *run)
            *other = guids.at(i);
    }
    return !run->isEmpty();
}

void TestWebScoreboardDesk::ensureFixture()
{
    // A login of the same cashier elsewhere replaces the token: the cashier logs in each time.
    QVERIFY(!cashier->login(cashierCode).isEmpty());
    const QJsonObject cash = cashier->ask("cash_data", {});
    const QJsonObject types = cash.value("priceTypes").toObject();
    if (types.value("currentIndex").toInt() != 0)
        QVERIFY(!cashier->ask("set_price_type", {{"priceName", types.value("names").toArray().first()}}).isEmpty());

    // The unpaid registration as it was made; a changed one is replaced by a new one.
    const auto asMade = [](const QJsonObject &r) {
        QJsonObject kept;
        for (const char *key : {"firstName", "lastName", "discountValue", "runCount", "salesCommonId", "payMethod", "payState",
                                "price", "clientId", "validSafetyAgreement", "carModel"})
            kept.insert(key, r.value(key));
        kept.insert("regTimeKept", r.value("regTime").toDouble() != 0);
        return kept;
    };
    QJsonObject current;
    for (const QJsonValue &v : cashier->ask("cash_data", {}).value("checkInList").toArray()) {
        if (v.toObject().value("uuid").toString() == unpaidUuid)
            current = v.toObject();
    }
    if (unpaidUuid.isEmpty() || current.isEmpty() || asMade(current) != unpaidAsMade) {
        // The list takes one registration per client.
        if (!current.isEmpty())
            QVERIFY(!cashier->ask("remove_checkin_items", {{"removeList", QJsonArray{unpaidUuid}}}).isEmpty());
        unpaidUuid = addPriced(QStringLiteral("{unpaid-%1}").arg(++made), 501);
        QVERIFY(!unpaidUuid.isEmpty());
        unpaidAsMade = QJsonObject();
        for (const QJsonValue &v : cashier->ask("cash_data", {}).value("checkInList").toArray()) {
            if (v.toObject().value("uuid").toString() == unpaidUuid)
                unpaidAsMade = asMade(v.toObject());
        }
        QCOMPARE(unpaidAsMade.value("price").toDouble(), 800.0);
    }

    if (!seatedIn(seatedUuid, &seatedRun, &otherRun)) {
        seatedUuid = addPriced(QStringLiteral("{seated-%1}").arg(++made));
        QVERIFY(!seatedUuid.isEmpty());
        const QString payments = MainDb::sqlite("SELECT count(*) FROM payments;");
        QVERIFY(!cashier->ask("pay_and_seat_to_runs", {{"uuidList", QJsonArray{seatedUuid}}, {"cashierToken", cashier->token()}})
                     .isEmpty());
        // The payment is written by a thread of the desk's: in the table before anything is compared.
        QVERIFY(waitFor([&] { return MainDb::sqlite("SELECT count(*) FROM payments;") != payments; }, 20000));
        QVERIFY(seatedIn(seatedUuid, &seatedRun, &otherRun));
    }
    if (otherRun.isEmpty()) {
        QVERIFY(!cashier->ask("add_new_run", {{"runsCount", 1}}).isEmpty());
        QVERIFY(seatedIn(seatedUuid, &seatedRun, &otherRun));
    }
    QVERIFY(!otherRun.isEmpty());
}

DeskView TestWebScoreboardDesk::view()
{
    DeskView v;
    v.cash = cashier->ask("cash_data", {});
    v.cash.remove("linkGuid");
    v.queue = withoutStartTimes(cashier->ask("run_queue", {})).toObject();
    v.queue.remove("linkGuid");
    v.database = MainDb::sqlite(QStringLiteral(".dump"));
    v.receipts = receiptJobs();
    return v;
}

QList<QJsonObject> TestWebScoreboardDesk::deskEvents(int from)
{
    QList<QJsonObject> out;
    const QJsonArray all = readJsonLines(probeLog);
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject e = all.at(i).toObject();
        const QString module = e.value("module").toString();
        if (module == QLatin1String("ticket_plugin") || module == QLatin1String("print_preprocessor"))
            out << e;
    }
    return out;
}

QStringList TestWebScoreboardDesk::otherEvents(int from, const QStringList &links)
{
    QStringList out;
    for (const QJsonObject &e : deskEvents(from)) {
        const QString event = e.value("event").toString();
        const QJsonObject payload = e.value("payload").toObject();
        if (event == QLatin1String("local_request_answer") && links.contains(payload.value("linkGuid").toString()))
            continue;
        // The desk sends its queue (to the cash-desk clients and the online control) once a minute
        // with the start times moved on; what changes the queue shows in the view.
        if ((event == QLatin1String("local_request_answer") && payload.value("request") == QJsonValue("runQueueUpdate"))
            || (event == QLatin1String("remote_control_answer")
                && payload.value("req_answ").toObject().value("request") == QJsonValue("runQueueUpdate")))
            continue;
        if (event == QLatin1String("write_sys_log")) {
            if (payload.value("logStr").toString() == QLatin1String("local_request"))
                continue;
            if (payload.value("logData").toObject().value("msg").toString().startsWith("cash-desk request"))
                continue;
        }
        out << event + " " + compactText(payload);
    }
    return out;
}

QJsonValue TestWebScoreboardDesk::filled(const QJsonValue &value, const QString &token)
{
    return leavesMapped(value, [&](const QJsonValue &v, const QString &) -> QJsonValue {
        const QString text = v.toString();
        if (text == QLatin1String("@unpaid"))
            return unpaidUuid;
        if (text == QLatin1String("@seated"))
            return seatedUuid;
        if (text == QLatin1String("@run"))
            return seatedRun;
        if (text == QLatin1String("@run2"))
            return otherRun;
        if (text == QLatin1String("@token"))
            return token;
        if (text == QLatin1String("@new"))
            return QStringLiteral("{new-%1}").arg(++newcomers);
        return v;
    });
}

void TestWebScoreboardDesk::requests_needALoginToChangeAnything_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("data");
    // Whether a connection without a login may make it; whether a cashier's changes the desk.
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("changes");
    // What the cashier's request leaves to happen after its answer: a query whose result
    // changes, or a desk event ("code:X": an answer with that "code").
    QTest::addColumn<QString>("settleSql");
    QTest::addColumn<QStringList>("settleEvents");

    const auto row = [](const char *name, const char *request, const QJsonObject &data, bool open, bool changes,
                        const QString &sql = QString(), const QStringList &events = QStringList()) {
        QTest::newRow(name) << QString::fromLatin1(request) << data << open << changes << sql << events;
    };
    const QString payments = QStringLiteral("SELECT count(*) FROM payments;");
    row("cashier_login", "cashier_login", {{"cashierToken", "{nobody}"}}, true, false);
    row("find_racer_by_num", "find_racer_by_num", {{"type", "phone"}, {"value", "+7 900 000"}}, false, true);
    row("run_queue", "run_queue", {}, true, false);
    row("cash_data", "cash_data", {}, false, false);
    row("remove_checkin_items", "remove_checkin_items", {{"removeList", QJsonArray{"@unpaid"}}}, false, true);
    row("move_racer_to_run", "move_racer_to_run", {{"fromRun", "@run"}, {"toRun", "@run2"}, {"racerGuid", "@seated"}}, false, true);
    row("set_new_discount", "set_new_discount", {{"uuid", QJsonArray{"@unpaid"}}, {"newDiscountValue", 100}}, false, true);
    row("set_new_run_count", "set_new_run_count", {{"uuid", "@unpaid"}, {"newRunCount", 3}}, false, true);
    row("set_new_car_model", "set_new_car_model", {{"uuid", "@unpaid"}, {"salesId", -1}, {"salesCommonId", -1}}, false, true);
    row("set_new_pay_method", "set_new_pay_method", {{"uuidList", QJsonArray{"@unpaid"}}, {"newPayMethod", "Card"}}, false, true);
    row("print_safety", "print_safety", {{"uuidList", QJsonArray{"@unpaid"}}}, false, true,
        "SELECT last_agreement_signed FROM clients WHERE client_id=501;", {"print_results", "code:update_local_client_data"});
    row("print_tickets", "print_tickets", {{"uuidList", QJsonArray{"@unpaid"}}}, false, true);
    row("print_ticket", "print_ticket", {{"runQueueGuid", "@run"}, {"racerGuid", "@seated"}}, false, true);
    // A cashier's token held by a connection nobody logged in on.
    row("pay_and_seat_to_runs", "pay_and_seat_to_runs", {{"uuidList", QJsonArray{"@unpaid"}}, {"cashierToken", "@token"}},
        false, true, payments);
    row("move_run_in_queue", "move_run_in_queue", {{"srcGuid", "@run2"}, {"dstGuid", "@run"}}, false, true);
    row("add_new_checkin", "add_new_checkin", {{"uuid", "@new"}, {"firstName", "Petr"}, {"lastName", "Novy"}, {"runCount", 1}},
        false, true);
    row("update_client_data", "update_client_data", {{"clientId", 501}, {"firstName", "Vzlom"}}, false, true,
        "SELECT name FROM clients WHERE client_id=501;", {"code:update_local_client_data"});
    row("lock_unlock_run", "lock_unlock_run", {{"runGuid", "@run2"}, {"lockState", true}}, false, true);
    row("delete_run_from_queue", "delete_run_from_queue", {{"runGuid", "@run"}}, false, true);
    row("print_run", "print_run", {{"runId", 1}}, false, true);
    row("set_price_type", "set_price_type", {{"priceName", "Weekend"}}, false, true);
    row("add_new_run", "add_new_run", {{"runsCount", 1}}, false, true);
    row("remove_racer_from_run", "remove_racer_from_run", {{"runGuid", "@run"}, {"racerGuid", "@seated"}}, false, true);
    row("refund_tickets", "refund_tickets", {{"runGuid", "@run"}, {"racerGuid", "@seated"}, {"cashierToken", "@token"},
                                             {"refundSum", 800}, {"refundTicketsCount", 1}}, false, true, payments);
    row("get_available_cars", "get_available_cars", {{"clientGuid", "@seated"}, {"runQueueGuid", "@run"}}, true, false);
    row("select_car", "select_car", {{"runQueueGuid", "@run"}, {"uuid", "@seated"}, {"targetCar", QJsonObject{{"id", 2}}}},
        false, true);
    row("run_control start", "run_control", {{"cmd", "start"}, {"runQueueGuid", "@run"}}, false, true);
    row("run_control paus", "run_control", {{"cmd", "paus"}, {"runQueueGuid", "@run"}}, false, true);
    row("run_control close", "run_control", {{"cmd", "close"}, {"runQueueGuid", "@run"}}, false, true);
    row("a name the desk does not know", "runs", {}, false, false);
}

void TestWebScoreboardDesk::requests_needALoginToChangeAnything()
{
    QFETCH(QString, request);
    QFETCH(QJsonObject, data);
    QFETCH(bool, open);
    QFETCH(bool, changes);
    QFETCH(QString, settleSql);
    QFETCH(QStringList, settleEvents);
    if (request == QLatin1String("print_tickets") && !haveCups())
        QSKIP("no private cupsd (needs root): the receipt printer's jobs cannot be counted");

    // A connection on which nobody logged in, holding the cashier's token where one is asked for.
    const DeskView before = view();
    int mark = eventCount();
    DeskClient stranger;
    QVERIFY(stranger.open());
    const QJsonObject strange = stranger.ask(request, filled(data, cashier->token()).toObject());
    const DeskView after = view();
    QVERIFY2(before == after, qPrintable(before.differences(after)));
    const QStringList others = otherEvents(mark, {stranger.guid(), cashier->guid()});
    QVERIFY2(others.isEmpty(), qPrintable(others.join('\n')));
    // A refused request is not logged as a request; its refusal is (a line a minute at most).
    for (const QJsonObject &e : deskEvents(mark)) {
        const QJsonObject log = e.value("payload").toObject();
        if (log.value("logStr").toString() == QLatin1String("local_request")
            && log.value("logData").toObject().value("linkGuid").toString() == stranger.guid())
            QVERIFY2(open || log.value("logData").toObject().value("request").toString() == QLatin1String("run_queue"),
                     qPrintable(compactText(log)));
    }

    // The cashier's connection asks the same.
    const QString settledBefore = settleSql.isEmpty() ? QString() : MainDb::sqlite(settleSql);
    mark = eventCount();
    const QJsonObject served = cashier->ask(request, filled(data, cashier->token()).toObject());
    if (changes) {
        QVERIFY2(waitFor([&] { return !otherEvents(mark, {cashier->guid()}).isEmpty() || !(view() == after); }, 20000),
                 "the cashier's request changed nothing: the row shows nothing");
        if (!settleSql.isEmpty())
            QVERIFY(waitFor([&] { return MainDb::sqlite(settleSql) != settledBefore; }, 20000));
        for (const QString &tail : qAsConst(settleEvents)) {
            QVERIFY2(waitFor([&] {
                for (const QJsonObject &e : deskEvents(mark)) {
                    const QJsonObject payload = e.value("payload").toObject();
                    if (tail.startsWith("code:") ? payload.value("code").toString() == tail.mid(5)
                                                 : e.value("event").toString() == tail)
                        return true;
                }
                return false;
            }, 20000), qPrintable(tail));
        }
    } else {
        const DeskView now = view();
        QVERIFY2(now == after, qPrintable(after.differences(now)));
        const QStringList events = otherEvents(mark, {cashier->guid()});
        QVERIFY2(events.isEmpty(), qPrintable(events.join('\n')));
    }

    // The stranger's answer: the one every refused request gets, or what anyone gets.
    if (!open) {
        QCOMPARE(strange, (QJsonObject{{"linkGuid", stranger.guid()}}));
    } else {
        QVERIFY(!strange.isEmpty());
        QCOMPARE(strange.keys(), served.keys());
        QCOMPARE(strange.value("linkGuid").toString(), stranger.guid());
    }
}

void TestWebScoreboardDesk::attack_changesNothingAndIsAnsweredWithLinkIdOnly_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("data");
    // Written as it goes on the wire when not empty (the request above is then only its name).
    QTest::addColumn<QString>("raw");

    const QJsonObject newcomer{{"uuid", "@new"}, {"firstName", "Petr"}, {"lastName", "Novy"}, {"runCount", 1}};

    // No cashier has logged in on the connection.
    QTest::newRow("add_new_run, no login") << "" << "add_new_run" << QJsonObject{{"runsCount", 1}} << "";
    QTest::newRow("add_new_checkin, no login") << "" << "add_new_checkin" << newcomer << "";
    QTest::newRow("remove_checkin_items, no login")
        << "" << "remove_checkin_items" << QJsonObject{{"removeList", QJsonArray{"@unpaid"}}} << "";
    QTest::newRow("cash_data (every PIN code), no login") << "" << "cash_data" << QJsonObject() << "";
    QTest::newRow("add_new_run after a refused login") << "1111" << "add_new_run" << QJsonObject{{"runsCount", 1}} << "";
    QTest::newRow("add_new_run under the cashier's link id") << "" << "add_new_run" << QJsonObject{{"runsCount", 1}}
                                                             << "cashier";
    QTest::newRow("add_new_run without a link id") << "" << "add_new_run" << QJsonObject()
                                                   << R"({"request":"add_new_run","requestData":{"runsCount":1}})";
    // Payments and refunds without a known cashier.
    QTest::newRow("pay_and_seat_to_runs, no token")
        << "4242" << "pay_and_seat_to_runs" << QJsonObject{{"uuidList", QJsonArray{"@unpaid"}}} << "";
    QTest::newRow("pay_and_seat_to_runs, unknown token") << "4242" << "pay_and_seat_to_runs"
        << QJsonObject{{"uuidList", QJsonArray{"@unpaid"}}, {"cashierToken", "{nobody}"}} << "";
    QTest::newRow("refund_tickets, unknown token") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", "@seated"}, {"cashierToken", "{nobody}"}, {"refundSum", 800},
                       {"refundTicketsCount", 1}} << "";
    // A logged-in client past the bounds.
    QTest::newRow("refund beyond what was paid") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", "@seated"}, {"cashierToken", "@token"}, {"refundSum", 1e308},
                       {"refundTicketsCount", 1}} << "";
    QTest::newRow("refund of a negative sum") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", "@seated"}, {"cashierToken", "@token"}, {"refundSum", -800},
                       {"refundTicketsCount", 1}} << "";
    QTest::newRow("refund of more tickets than held") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", "@seated"}, {"cashierToken", "@token"}, {"refundSum", 100},
                       {"refundTicketsCount", 2147483647}} << "";
    QTest::newRow("2000 runs at once") << "4242" << "add_new_run" << QJsonObject{{"runsCount", 2000}} << "";
    QTest::newRow("51 runs at once") << "4242" << "add_new_run" << QJsonObject{{"runsCount", 51}} << "";
    QJsonObject longName = newcomer;
    longName.insert("lastName", QString(201, QLatin1Char('x')));
    QTest::newRow("name of 201 characters") << "4242" << "add_new_checkin" << longName << "";
    QJsonObject manyRuns = newcomer;
    manyRuns.insert("runCount", 2000000);
    QTest::newRow("registration of 2,000,000 runs") << "4242" << "add_new_checkin" << manyRuns << "";
    QJsonObject longKid = newcomer;
    longKid.insert("subItems", QJsonArray{QJsonObject{{"firstName", QString(60000, QLatin1Char('k'))}}});
    QTest::newRow("kid's name of 60,000 characters") << "4242" << "add_new_checkin" << longKid << "";
    QTest::newRow("lone surrogate in a name") << "4242" << "add_new_checkin" << QJsonObject()
        << R"({"request":"add_new_checkin","linkGuid":"@link","requestData":{"uuid":"@new","firstName":"A\ud800","lastName":"B","runCount":1}})";
}

void TestWebScoreboardDesk::attack_changesNothingAndIsAnsweredWithLinkIdOnly()
{
    QFETCH(QString, login);
    QFETCH(QString, request);
    QFETCH(QJsonObject, data);
    QFETCH(QString, raw);

    DeskClient attacker;
    QVERIFY(attacker.open());
    if (!login.isEmpty())
        attacker.login(login);
    const DeskView before = view();
    QJsonObject answer;
    if (raw == QLatin1String("cashier"))
        answer = attacker.ask(request, filled(data, attacker.token()).toObject(), cashier->guid());
    else if (!raw.isEmpty())
        answer = attacker.ask(QString(raw).replace(QStringLiteral("@link"), attacker.guid())
                                  .replace(QStringLiteral("@new"), QStringLiteral("{new-%1}").arg(++newcomers)));
    else
        answer = attacker.ask(request, filled(data, attacker.token()).toObject());

    // The answer reached the attacker alone, with nothing but its own link id.
    QCOMPARE(answer, (QJsonObject{{"linkGuid", attacker.guid()}}));
    const DeskView after = view();
    QVERIFY2(before == after, qPrintable(before.differences(after)));
}

void TestWebScoreboardDesk::cashier_loggedInOnItsConnectionIsServed()
{
    // The same requests within bounds on a logged-in connection are carried out.
    const DeskView before = view();
    const int runs = before.queue.value("runQueue").toObject().value("pendingRuns").toArray().size();
    const int registrations = before.cash.value("checkInList").toArray().size();
    QVERIFY(!cashier->ask("add_new_run", {{"runsCount", 2}}).isEmpty());
    QVERIFY(!cashier->ask("add_new_checkin", {{"uuid", "{ok}"}, {"firstName", QString(200, QLatin1Char('n'))},
                                              {"lastName", "Ok"}, {"runCount", 50}}).isEmpty());
    QVERIFY(!cashier->ask("refund_tickets", {{"runGuid", seatedRun}, {"racerGuid", seatedUuid}, {"cashierToken", cashier->token()},
                                             {"refundSum", 800}, {"refundTicketsCount", 1}}).isEmpty());
    // Runs asked for by a client are added a slice of the event loop at a time.
    DeskView after;
    waitFor([&] {
        after = view();
        return after.queue.value("runQueue").toObject().value("pendingRuns").toArray().size() >= runs + 2;
    }, 20000);
    QCOMPARE(after.queue.value("runQueue").toObject().value("pendingRuns").toArray().size(), runs + 2);
    QCOMPARE(after.cash.value("checkInList").toArray().size(), registrations + 1);
    QString run;
    QString other;
    QVERIFY(!seatedIn(seatedUuid, &run, &other));
}

void TestWebScoreboardDesk::pinCodes_reachOnlyTheLoggedInConnection()
{
    // A second client that never logs in, tagged as a cashier's app to get the kind's notices too.
    DeskClient watcher;
    QVERIFY(watcher.open());
    watcher.sendRaw(R"({"linkKind":"cashier"})");
    // Everything sent before has reached both.
    QVERIFY(!watcher.ask("run_queue", {}).isEmpty());
    QVERIFY(!cashier->ask("run_queue", {}).isEmpty());
    const int cashierFrom = cashier->messageCount();
    const int watcherFrom = watcher.messageCount();

    // A check-in, a seating and a change of the queue, by the cashier.
    const QString uuid = addPriced(QStringLiteral("{pins}"));
    QVERIFY(!uuid.isEmpty());
    QVERIFY(!cashier->ask("set_new_run_count", {{"uuid", uuid}, {"newRunCount", 2}}).isEmpty());
    QVERIFY(!cashier->ask("pay_and_seat_to_runs", {{"uuidList", QJsonArray{uuid}}, {"cashierToken", cashier->token()}}).isEmpty());
    QString run;
    QString other;
    QVERIFY(seatedIn(uuid, &run, &other));
    QVERIFY(!cashier->ask("move_run_in_queue", {{"srcGuid", other}, {"dstGuid", run}}).isEmpty());
    QVERIFY(!cashier->ask("remove_racer_from_run", {{"runGuid", run}, {"racerGuid", uuid}}).isEmpty());
    // A client's data: the desk's notice to the cashiers' apps by kind, once the database answered.
    const int notices = watcher.messageCount();
    QVERIFY(!cashier->ask("update_client_data", {{"clientId", 501}, {"firstName", "Pin"}}).isEmpty());
    QVERIFY(waitFor([&] {
        for (const QJsonObject &m : watcher.messages(notices))
            if (m.value("code").toString() == QLatin1String("update_local_client_data"))
                return true;
        return false;
    }, 20000));

    // Each asks for the queue, the watcher once without a link id.
    const QJsonObject cashierQueue = cashier->ask("run_queue", {});
    const QJsonObject watcherQueue = watcher.ask("run_queue", {});
    const QJsonObject unaddressed = watcher.ask(QStringLiteral(R"({"request":"run_queue"})"));
    QVERIFY(!cashier->ask("run_queue", {}).isEmpty());

    const QList<QJsonObject> toCashier = cashier->messages(cashierFrom);
    const QList<QJsonObject> toWatcher = watcher.messages(watcherFrom);
    // The logged-in connection gets the codes as ever: the registration's two, in the list and
    // in the run it was seated in.
    QStringList cashierPins;
    for (const QJsonObject &m : toCashier)
        cashierPins += pinsIn(m);
    QVERIFY2(cashierPins.size() >= 4, qPrintable(cashierPins.join(',')));
    QVERIFY(!pinsIn(cashierQueue).isEmpty());
    // The other never gets one, by any path.
    for (const QJsonObject &m : toWatcher)
        QVERIFY2(pinsIn(m).isEmpty(), qPrintable(compactText(m)));
    // Broadcasts: the same messages, the same keys, the codes emptied.
    const auto broadcasts = [](const QList<QJsonObject> &messages) {
        QList<QJsonObject> out;
        for (const QJsonObject &m : messages) {
            if (!m.contains("linkGuid") && !m.contains("linkKind"))
                out << m;
        }
        return out;
    };
    const QList<QJsonObject> cashierCasts = broadcasts(toCashier);
    const QList<QJsonObject> watcherCasts = broadcasts(toWatcher);
    QCOMPARE(watcherCasts.size(), cashierCasts.size());
    bool listSent = false;
    bool queueSent = false;
    for (int i = 0; i < cashierCasts.size(); ++i) {
        QCOMPARE(watcherCasts.at(i), pinsEmptied(cashierCasts.at(i)).toObject());
        listSent = listSent || (cashierCasts.at(i).contains("checkInList") && !pinsIn(cashierCasts.at(i)).isEmpty());
        queueSent = queueSent || (cashierCasts.at(i).value("request") == QJsonValue("runQueueUpdate") && !pinsIn(cashierCasts.at(i)).isEmpty());
    }
    QVERIFY(listSent);
    QVERIFY(queueSent);
    // Its own answers: the cashier's, with the codes emptied.
    QJsonObject expected = pinsEmptied(cashierQueue).toObject();
    expected.insert("linkGuid", watcher.guid());
    QCOMPARE(watcherQueue, expected);
    QCOMPARE(unaddressed, expected);
    // The answer of a request without a link id went to its sender alone.
    for (const QJsonObject &m : toCashier) {
        QVERIFY(m.value("linkGuid").toString() != watcher.guid());
        QVERIFY2(!(isRunQueueAnswer(m) && !m.contains("linkGuid")), qPrintable(compactText(m).left(300)));
    }
}

void TestWebScoreboardDesk::cashier_stillServedAfter300OtherLogins()
{
    // A tablet that reconnects all day logs in 300 times, each time on a new connection.
    QCOMPARE(loginsOnNewConnections(300, tabletCode), 300);
    // The cashier's app that logged in first is still served on its connection, for reads and changes.
    const QJsonObject cash = cashier->ask("cash_data", {});
    QVERIFY2(cash.contains("checkInList"), qPrintable(compactText(cash)));
    const int registrations = cash.value("checkInList").toArray().size();
    QVERIFY(!cashier->ask("add_new_checkin", {{"uuid", "{after-300}"}, {"firstName", "Ivan"}, {"lastName", "Tretiy"}, {"runCount", 1}})
                 .isEmpty());
    QCOMPARE(cashier->ask("cash_data", {}).value("checkInList").toArray().size(), registrations + 1);
}

void TestWebScoreboardDesk::logins_guessedCodesAreSlowedAndLoggedOnce()
{
    DeskClient guesser;
    DeskClient second;
    QVERIFY(guesser.open());
    QVERIFY(second.open());
    const int mark = eventCount();
    const int from = guesser.messageCount();
    // Forty codes as fast as the link takes them, then the right one, from this connection and
    // from another of the same host: past the first few, none is looked up while the address's
    // first wait (3 s from its fifth wrong code) lasts. This clock starts before the first code
    // goes out, so it spans the desk's own interval.
    QElapsedTimer sent;
    sent.start();
    for (int i = 0; i < 40; ++i)
        guesser.sendRaw(compactText({{"request", "cashier_login"}, {"linkGuid", guesser.guid()},
                                     {"requestData", QJsonObject{{"authCode", QString::number(9000 + i)}}}}));
    const QJsonObject failed{{"linkGuid", guesser.guid()}, {"loginStatus", "fail"}, {"code", "cashier_login"},
                             {"cashierLoginData", QJsonObject()}};
    const QJsonObject rightFromGuesser = guesser.ask("cashier_login", {{"authCode", cashierCode}});
    const QJsonObject rightFromSecond = second.ask("cashier_login", {{"authCode", cashierCode}});
    // A machine stalled past the first wait lets the right code be looked up, as it should be:
    // then only the forty wrong ones are known to fail.
    const bool inFirstWait = sent.elapsed() < 3000;
    if (inFirstWait) {
        QCOMPARE(rightFromGuesser, failed);
        QCOMPARE(rightFromSecond.value("loginStatus").toString(), QStringLiteral("fail"));
    } else {
        qInfo("the codes took %lld ms, longer than the first wait: the right code may be looked up",
              sent.elapsed());
    }
    QList<QJsonObject> answers;
    for (const QJsonObject &m : guesser.messages(from)) {
        if (m.value("code").toString() == QLatin1String("cashier_login"))
            answers << m;
    }
    QCOMPARE(answers.size(), 41);
    for (int i = 0; i < (inFirstWait ? 41 : 40); ++i)
        QCOMPARE(answers.at(i), failed);
    // A staff row without a code: the empty code logs nobody in (and it waits here as well).
    QCOMPARE(second.ask("cashier_login", {{"authCode", ""}}).value("loginStatus").toString(), QStringLiteral("fail"));

    // One line at most for all of them, in the events and in the day's system log.
    int lines = 0;
    for (const QJsonObject &e : deskEvents(mark)) {
        const QJsonObject log = e.value("payload").toObject();
        if (e.value("event").toString() != QLatin1String("write_sys_log"))
            continue;
        const QString text = compactText(log);
        QVERIFY2(!(log.value("logStr").toString() == QLatin1String("local_request") && text.contains("cashier_login")),
                 qPrintable(text));
        lines += text.contains("cashier_login") ? 1 : 0;
    }
    QVERIFY2(lines <= 1, qPrintable(QString::number(lines)));
    // The last request of the second client is in the file once the ones before are.
    QVERIFY(waitFor([&] { return logLinesWith({second.guid(), "run_queue"}) >= 2; }, 20000));
    QVERIFY(logLinesWith({"cashier_login", guesser.guid()}) + logLinesWith({"cashier_login", second.guid()}) <= 1);
}

QTEST_GUILESS_MAIN(TestWebScoreboardDesk)
#include "tst_webscoreboarddesk.moc"
