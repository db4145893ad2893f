// Cash-desk requests over the real local link: lapvane-qt with the web scoreboard, ticket desk
// and database plug-ins, python3 WebSocket clients on loopback. A cashier's client logs in and keeps the
// desk's registrations and runs in view; other clients try what a hostile host on the track's
// network would, and the desk must answer them with their link id alone and change nothing.
#include "linkfixture.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "testsupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TestSupport;

namespace {

const QString cashierCode = QStringLiteral("4242");

// A cash-desk client: one connection, its link id, its answers in order.
class DeskClient
{
public:
    DeskClient() : m_peer(new Peer({QStringLiteral("ws"), QStringLiteral("ws://127.0.0.1:9180/")})) {}

    bool open() { return waitMessages(*m_peer, 3, 20000) && !(m_guid = guidOf(*m_peer)).isEmpty(); }
    QString guid() const { return m_guid; }

    // Sends a request (text as written, or an object with this client's link id) and returns the
    // answer addressed to this client, or {} when none came.
    QJsonObject ask(const QString &text)
    {
        const int from = messageCount(*m_peer);
        m_peer->send(text);
        QJsonObject answer;
        waitFor([&] {
            for (const QJsonObject &m : messagesOf(*m_peer, from)) {
                if (m.value(QStringLiteral("linkGuid")).toString() == m_guid) {
                    answer = m;
                    return true;
                }
            }
            return false;
        }, 20000);
        return answer;
    }
    QJsonObject ask(const QString &request, const QJsonObject &data, const QString &linkGuid = QString())
    {
        const QJsonObject message{{"request", request}, {"requestData", data},
                                  {"linkGuid", linkGuid.isEmpty() ? m_guid : linkGuid}};
        return ask(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    QString login(const QString &code)
    {
        const QJsonObject answer = ask(QStringLiteral("cashier_login"), {{"authCode", code}});
        return answer.value("cashierLoginData").toObject().value("cashierToken").toString();
    }

private:
    std::unique_ptr<Peer> m_peer;
    QString m_guid;
};

} // namespace

class TestWebScoreboardDesk : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void attack_changesNothingAndIsAnsweredWithLinkIdOnly_data();
    void attack_changesNothingAndIsAnsweredWithLinkIdOnly();
    void cashier_loggedInOnItsConnectionIsServed();

private:
    // What a client could change: registrations (names, pay state, runs) and the runs queued.
    QJsonObject deskState();
    // Two registrations of the cashier's, "{unpaid}" and "{seated}" (paid and seated in a run),
    // made again where an earlier case took them away.
    void ensureFixture();
    void addPriced(const QString &uuid);
    int newcomers = 0;

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<AppFolder> app;
    std::unique_ptr<HostRun> host;
    std::unique_ptr<DeskClient> cashier;
    QString token;
    QString seatedUuid;
    QString seatedRun;
    QString unpaidUuid;
};

void TestWebScoreboardDesk::initTestCase()
{
    QDir(LapvanePaths::dataDir()).removeRecursively();
    QVERIFY(MainDb::recreate());
    QCOMPARE(MainDb::sqlite(QStringLiteral("INSERT INTO personal(id,last_name,first_name,mid_name,access_code) "
                                           "VALUES(7,'Kassa','Anna','','%1');"
                                           "INSERT INTO price_list(id,common_id,price_type,sales_item,model,sum) "
                                           "VALUES(77,77,-1,'Run','Kart',800);"
                                           "INSERT INTO cars(id,name,num,transponder_id) VALUES"
                                           "(1,'Kart','11',2001),(2,'Kart','12',2002),(3,'Kart','13',2003);")
                                 .arg(cashierCode)),
             QString());
    tmp.reset(new QTemporaryDir);
    app.reset(new AppFolder(tmp->path()));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-webscoreboard-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-ticket-plugin.so")));
    QVERIFY(app->addPlugin(QStringLiteral("lapvane-database-plugin.so")));
    host.reset(new HostRun(*app));
    QVERIFY(host->start());
    QVERIFY(WebFixture::waitForPort(9180, 30000));

    cashier.reset(new DeskClient);
    QVERIFY(cashier->open());
    seatedUuid = QStringLiteral("{seated}");
    unpaidUuid = QStringLiteral("{unpaid}");
    ensureFixture();
    const QJsonObject state = deskState();
    // The seated registration has left the check-in list for its run.
    QCOMPARE(state.value("registrations").toArray().size(), 1);
    QCOMPARE(state.value("runs").toArray().first().toArray(), QJsonArray{seatedUuid});
}

void TestWebScoreboardDesk::init()
{
    ensureFixture();
}

void TestWebScoreboardDesk::addPriced(const QString &uuid)
{
    QVERIFY(!cashier->ask("add_new_checkin", {{"uuid", uuid}, {"firstName", "Ivan"}, {"lastName", uuid.mid(1, 4)},
                                              {"runCount", 1}}).isEmpty());
    QVERIFY(!cashier->ask("set_new_car_model", {{"uuid", uuid}, {"salesId", 77}, {"salesCommonId", 77}}).isEmpty());
    QVERIFY(!cashier->ask("set_new_pay_method", {{"uuidList", QJsonArray{uuid}}, {"newPayMethod", "Cash"}}).isEmpty());
}

void TestWebScoreboardDesk::ensureFixture()
{
    // A login of the same cashier elsewhere replaces the token: the cashier logs in each time.
    token = cashier->login(cashierCode);
    QVERIFY(!token.isEmpty());
    bool unpaid = false;
    for (const QJsonValue &r : cashier->ask("cash_data", {}).value("checkInList").toArray())
        unpaid = unpaid || r.toObject().value("uuid").toString() == unpaidUuid;
    if (!unpaid)
        addPriced(unpaidUuid);
    const auto runOfSeated = [this] {
        const QJsonObject queue = cashier->ask("run_queue", {}).value("runQueue").toObject();
        QJsonArray all{queue.value("currentRun")};
        for (const QJsonValue &run : queue.value("pendingRuns").toArray())
            all.append(run);
        for (const QJsonValue &run : all) {
            for (const QJsonValue &c : run.toObject().value("runCompetitors").toObject()) {
                if (c.toObject().value("uuid").toString() == seatedUuid)
                    return run.toObject().value("runQueueGuid").toString();
            }
        }
        return QString();
    };
    seatedRun = runOfSeated();
    if (seatedRun.isEmpty()) {
        addPriced(seatedUuid);
        QVERIFY(!cashier->ask("pay_and_seat_to_runs", {{"uuidList", QJsonArray{seatedUuid}}, {"cashierToken", token}}).isEmpty());
        seatedRun = runOfSeated();
    }
    QVERIFY(!seatedRun.isEmpty());
}

void TestWebScoreboardDesk::cleanupTestCase()
{
    cashier.reset();
    if (host) {
        host->process().terminate();
        host->waitForExit(30000);
    }
}

QJsonObject TestWebScoreboardDesk::deskState()
{
    QJsonArray registrations;
    for (const QJsonValue &v : cashier->ask("cash_data", {}).value("checkInList").toArray()) {
        const QJsonObject r = v.toObject();
        registrations.append(QJsonObject{{"uuid", r.value("uuid")}, {"firstName", r.value("firstName")},
                                         {"lastName", r.value("lastName")}, {"payState", r.value("payState")},
                                         {"runCount", r.value("runCount")}, {"kids", r.value("subItems").toArray().size()}});
    }
    QJsonArray runs;
    const QJsonObject queue = cashier->ask("run_queue", {}).value("runQueue").toObject();
    QJsonArray all{queue.value("currentRun")};
    for (const QJsonValue &run : queue.value("pendingRuns").toArray())
        all.append(run);
    for (const QJsonValue &run : all) {
        if (!run.isObject())
            continue;
        QStringList racers;
        for (const QJsonValue &c : run.toObject().value("runCompetitors").toObject())
            racers.append(c.toObject().value("uuid").toString());
        racers.sort();
        runs.append(QJsonArray::fromStringList(racers));
    }
    return {{"registrations", registrations}, {"runs", runs}};
}

void TestWebScoreboardDesk::attack_changesNothingAndIsAnsweredWithLinkIdOnly_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QJsonObject>("data");
    // Written as it goes on the wire when not empty (the request above is then only its name).
    QTest::addColumn<QString>("raw");

    const QString seated = QStringLiteral("{seated}");
    const QString unpaid = QStringLiteral("{unpaid}");
    const QJsonObject newcomer{{"uuid", "{new}"}, {"firstName", "Petr"}, {"lastName", "Novy"}, {"runCount", 1}};

    // No cashier has logged in on the connection.
    QTest::newRow("add_new_run, no login") << "" << "add_new_run" << QJsonObject{{"runsCount", 1}} << "";
    QTest::newRow("add_new_checkin, no login") << "" << "add_new_checkin" << newcomer << "";
    QTest::newRow("remove_checkin_items, no login")
        << "" << "remove_checkin_items" << QJsonObject{{"removeList", QJsonArray{unpaid}}} << "";
    QTest::newRow("cash_data (every PIN code), no login") << "" << "cash_data" << QJsonObject() << "";
    QTest::newRow("add_new_run after a refused login") << "1111" << "add_new_run" << QJsonObject{{"runsCount", 1}} << "";
    QTest::newRow("add_new_run under the cashier's link id") << "" << "add_new_run" << QJsonObject{{"runsCount", 1}}
                                                             << "cashier";
    // Payments and refunds without a known cashier.
    QTest::newRow("pay_and_seat_to_runs, no token")
        << "" << "pay_and_seat_to_runs" << QJsonObject{{"uuidList", QJsonArray{unpaid}}} << "";
    QTest::newRow("pay_and_seat_to_runs, unknown token") << "" << "pay_and_seat_to_runs"
        << QJsonObject{{"uuidList", QJsonArray{unpaid}}, {"cashierToken", "{nobody}"}} << "";
    QTest::newRow("refund_tickets, unknown token") << "" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", seated}, {"cashierToken", "{nobody}"}, {"refundSum", 800},
                       {"refundTicketsCount", 1}} << "";
    // A logged-in client past the bounds.
    QTest::newRow("refund beyond what was paid") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", seated}, {"cashierToken", "@token"}, {"refundSum", 1e308},
                       {"refundTicketsCount", 1}} << "";
    QTest::newRow("refund of a negative sum") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", seated}, {"cashierToken", "@token"}, {"refundSum", -800},
                       {"refundTicketsCount", 1}} << "";
    QTest::newRow("refund of more tickets than held") << "4242" << "refund_tickets"
        << QJsonObject{{"runGuid", "@run"}, {"racerGuid", seated}, {"cashierToken", "@token"}, {"refundSum", 100},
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
        << R"({"request":"add_new_checkin","linkGuid":"@link","requestData":{"uuid":"{new}","firstName":"A\ud800","lastName":"B","runCount":1}})";
}

void TestWebScoreboardDesk::attack_changesNothingAndIsAnsweredWithLinkIdOnly()
{
    QFETCH(QString, login);
    QFETCH(QString, request);
    QFETCH(QJsonObject, data);
    QFETCH(QString, raw);
    const QJsonObject before = deskState();

    DeskClient attacker;
    QVERIFY(attacker.open());
    QString attackerToken;
    if (!login.isEmpty())
        attackerToken = attacker.login(login);
    // Placeholders for what only the running desk knows; a new registration has a uuid of its
    // own in every case, so that one case's registration cannot hide another's.
    const QString newcomer = QStringLiteral("{new-%1}").arg(++newcomers);
    QJsonObject filled;
    for (auto it = data.begin(); it != data.end(); ++it) {
        QJsonValue v = it.value();
        if (v == QJsonValue("@run"))
            v = seatedRun;
        else if (v == QJsonValue("@token"))
            v = attackerToken;
        else if (v == QJsonValue("{new}"))
            v = newcomer;
        filled.insert(it.key(), v);
    }
    QJsonObject answer;
    if (raw == QLatin1String("cashier"))
        answer = attacker.ask(request, filled, cashier->guid());
    else if (!raw.isEmpty())
        answer = attacker.ask(QString(raw).replace(QStringLiteral("@link"), attacker.guid()).replace("{new}", newcomer));
    else
        answer = attacker.ask(request, filled);

    // The answer reached the attacker alone, with nothing but its own link id.
    QCOMPARE(answer, (QJsonObject{{"linkGuid", attacker.guid()}}));
    QCOMPARE(deskState(), before);
}

void TestWebScoreboardDesk::cashier_loggedInOnItsConnectionIsServed()
{
    // The same requests within bounds on a logged-in connection are carried out.
    const QJsonObject before = deskState();
    QVERIFY(!cashier->ask("add_new_run", {{"runsCount", 2}}).isEmpty());
    QVERIFY(!cashier->ask("add_new_checkin", {{"uuid", "{ok}"}, {"firstName", QString(200, QLatin1Char('n'))},
                                              {"lastName", "Ok"}, {"runCount", 50}}).isEmpty());
    QVERIFY(!cashier->ask("refund_tickets", {{"runGuid", seatedRun}, {"racerGuid", "{seated}"}, {"cashierToken", token},
                                             {"refundSum", 800}, {"refundTicketsCount", 1}}).isEmpty());
    // Runs asked for by a client are added a slice of the event loop at a time.
    QJsonObject after;
    waitFor([&] {
        after = deskState();
        return after.value("runs").toArray().size() >= before.value("runs").toArray().size() + 2;
    }, 20000);
    QCOMPARE(after.value("runs").toArray().size(), before.value("runs").toArray().size() + 2);
    QCOMPARE(after.value("registrations").toArray().size(), before.value("registrations").toArray().size() + 1);
    QVERIFY(!after.value("runs").toArray().first().toArray().contains("{seated}"));
}

QTEST_GUILESS_MAIN(TestWebScoreboardDesk)
#include "tst_webscoreboarddesk.moc"
