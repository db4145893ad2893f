// The desk's payments across kills: the real lapvane-qt with the database, timing and ticket
// plug-ins, a probe in the web scoreboard's place relaying a cashier's app, killed at random
// points of a run of sales, at times while another program holds the main database's write
// lock. Every payment the desk answered must be in the payments table once; none twice.
#include "deskroad.h"
#include "e2etrack.h"
#include "lapvanepaths.h"
#include "maindbfixture.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace DeskRoad;
using namespace E2E;
using TestSupport::waitFor;

class TestDeskPayments : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void killedAtRandomPoints_everyAnsweredPaymentStoredOnce_data();
    void killedAtRandomPoints_everyAnsweredPaymentStoredOnce();

private:
    bool startHost();
    bool prepareTrack();

    QScopedPointer<DeskApp> road;
    QScopedPointer<LogTail> log;
    QScopedPointer<CashClient> cash;
    QScopedPointer<TestSupport::HostRun> host;
};

void TestDeskPayments::init()
{
    freshData();
    road.reset(new DeskApp);
    QVERIFY(road->ok());
    log.reset(new LogTail(road->log()));
    cash.reset(new CashClient(*road, *log));
    QVERIFY(prepareTrack());
}

void TestDeskPayments::cleanup()
{
    if (host && host->process().state() != QProcess::NotRunning) {
        TestSupport::sendToProbe(road->control(), {{"quit", true}});
        if (!host->waitForExit(30000))
            host->kill();
    }
    host.reset();
    cash.reset();
    log.reset();
    road.reset();
}

// Started host: the desk's tab handed over and the probe listening.
bool TestDeskPayments::startHost()
{
    const int controls = log->count("__control_ready");
    const int tabs = log->count("insert_tab");
    host.reset(new TestSupport::HostRun(road->app()));
    if (!host->start())
        return false;
    return waitFor([&] { return log->count("__control_ready") > controls && log->count("insert_tab") > tabs; }, 30000);
}

// The first start makes the database; then the track's karts, cashiers and rental run.
bool TestDeskPayments::prepareTrack()
{
    if (!startHost())
        return false;
    TestSupport::sendToProbe(road->control(), {{"quit", true}});
    if (!host->waitForExit(30000))
        return false;
    return fillTrack();
}

void TestDeskPayments::killedAtRandomPoints_everyAnsweredPaymentStoredOnce_data()
{
    QTest::addColumn<bool>("locking");
    QTest::newRow("database free") << false;
    // Every other round another program holds the write lock through the sales, the kill and
    // the next start: what the desk answered then is only in its journal.
    QTest::newRow("write lock held by another program") << true;
}

void TestDeskPayments::killedAtRandomPoints_everyAnsweredPaymentStoredOnce()
{
    QFETCH(bool, locking);
    QRandomGenerator random(killSeed());
    const int rounds = 10;

    QStringList posted;
    QSet<QString> answered;
    int lockedRounds = 0;
    QScopedPointer<MainDb::WriteLockHolder> lock;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY2(startHost(), qPrintable(QStringLiteral("round %1").arg(round)));
        // The lock held over the kill is let go only now that the desk runs again.
        lock.reset();
        if (locking && round % 2 == 1) {
            lock.reset(new MainDb::WriteLockHolder);
            QVERIFY(lock->locked());
            ++lockedRounds;
        }
        const QJsonObject login = cash->ask("cashier_login", {{"authCode", "4242"}});
        const QString token = login.value("cashierLoginData").toObject().value("cashierToken").toString();
        QVERIFY(!token.isEmpty());
        const int sales = 1 + int(random.bounded(4));
        for (int sale = 0; sale < sales; ++sale) {
            const QString uuid = QStringLiteral("{sale-%1-%2}").arg(round).arg(sale);
            QVERIFY(!cash->ask("add_new_checkin", {{"uuid", uuid}, {"firstName", "Ada"}, {"lastName", QStringLiteral("R%1").arg(round)},
                                                   {"clientId", 100 + round * 10 + sale}, {"runCount", 1}}).isEmpty());
            QVERIFY(!cash->ask("set_new_car_model", {{"uuid", uuid}, {"salesId", 77}, {"salesCommonId", 77}}).isEmpty());
            QVERIFY(!cash->ask("set_new_pay_method", {{"uuidList", QJsonArray{uuid}},
                                                      {"newPayMethod", QString::fromUtf8("Наличные")}}).isEmpty());
            posted << uuid;
            const QJsonObject pay{{"uuidList", QJsonArray{uuid}}, {"cashierToken", token}};
            if (sale + 1 < sales) {
                QVERIFY(!cash->ask("pay_and_seat_to_runs", pay).isEmpty());
                answered.insert(uuid);
                continue;
            }
            // The last sale of the round: the kill lands before, during or after its payment.
            // The pause only places the kill at a random point; nothing waits on it, the check
            // below reads what the desk answered before the kill, whatever that was.
            const int before = cash->answerCount();
            cash->post("pay_and_seat_to_runs", pay);
            const int pause = int(random.bounded(30));
            if (pause > 0)
                QTest::qWait(pause);
            ::kill(pid_t(host->process().processId()), SIGKILL);
            QVERIFY(host->process().waitForFinished(10000));
            if (cash->answerCount() > before)
                answered.insert(uuid);
        }
        if (lock)
            QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM payments WHERE racer_guid LIKE '{sale-" + QString::number(round) + "-%';"),
                     QStringLiteral("0"));
    }
    QVERIFY(startHost());
    lock.reset();
    const QString storedAnswered = QStringLiteral("SELECT count(*) FROM payments WHERE pay_state=1 AND racer_guid IN ('%1');")
                                       .arg(QStringList(answered.values()).join("','"));
    QVERIFY2(waitFor([&] { return sqlite(mainDb(), storedAnswered) == QString::number(answered.size()); }, 30000),
             qPrintable(sqlite(mainDb(), "SELECT racer_guid, pay_state FROM payments;")));
    QVERIFY(TestSupport::sendToProbe(road->control(), {{"quit", true}}));
    QVERIFY(host->waitForExit(30000));

    // Once each, as sold, nothing the desk was never asked for.
    QCOMPARE(sqlite(mainDb(), "SELECT racer_guid FROM payments GROUP BY racer_guid HAVING count(*) > 1;"), QString());
    const QStringList rows = sqlite(mainDb(), "SELECT racer_guid || '|' || sum || '|' || pay_state || '|' || cashier_id "
                                              "FROM payments ORDER BY id;").split('\n', Qt::SkipEmptyParts);
    int unanswered = 0;
    for (const QString &row : rows) {
        const QString uuid = row.section('|', 0, 0);
        QVERIFY2(posted.contains(uuid), qPrintable("stored, never sold: " + row));
        QCOMPARE(row.section('|', 1), QStringLiteral("800.0|1|7"));
        unanswered += !answered.contains(uuid);
    }
    // Everything committed at the clean exit: nothing left to store again.
    QFile journal(LapvanePaths::dbDir() + "/payments.journal");
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QCOMPARE(journal.size(), 0);
    qInfo("%d rounds (%d with the write lock held elsewhere): %d sales, %d answered as paid, %d stored, "
          "%d of them taken by the kill before the answer left",
          rounds, lockedRounds, int(posted.size()), int(answered.size()), int(rows.size()), unanswered);
}

QTEST_MAIN(TestDeskPayments)
#include "tst_deskpayments.moc"
