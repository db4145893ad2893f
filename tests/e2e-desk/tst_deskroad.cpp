// The desk's road as a track runs it: the real lapvane-qt with the database, decoder, timing and
// ticket plug-ins, a probe in the web scoreboard's place relaying a cashier's app, python3
// kiosks on the desk's port and the decoder simulator across the veth pair as the track.
#include "decodersimprocess.h"
#include "deskroad.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace DeskRoad;
using namespace E2E;
using TestSupport::waitFor;

namespace {

const QString cashier = QString::fromUtf8("Кузнецова Мария");
const int cashierId = 7;

struct Racer
{
    QString uuid;
    QString first;
    QString last;
    int clientId;
    int carId; // the kart the racer takes at the kiosk
};

// The competitor of a run (runInfo) with that registration's uuid.
QJsonObject competitorOf(const QJsonObject &run, const QString &uuid)
{
    const QJsonObject members = run.value("runCompetitors").toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        if (it.value().toObject().value("uuid").toString() == uuid)
            return it.value().toObject();
    }
    return {};
}

QStringList uuidsOf(const QJsonObject &run)
{
    QStringList out;
    for (const QJsonValue &v : run.value("runCompetitors").toObject())
        out.append(v.toObject().value("uuid").toString());
    out.sort();
    return out;
}

QJsonObject passingsFeed(const QVector<Passing> &all, int from, int to)
{
    QJsonArray items;
    for (int k = from; k < to; ++k)
        items.append(passingItem(all.at(k)));
    return {{"send", items}};
}

} // namespace

class TestDeskRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rentalRun_paidSeatedAtKioskTimedAndArchived();
    void killedMidRun_deskComesBackWithEveryPaymentOnce();
    void killedAtTheStart_sameRunOnTrackAgain();

private:
    bool prepareTrack();
    bool startHost();
    QString login(const QString &code);
    void registerAndPay(const QList<Racer> &racers, const QString &token);
    void seatAtKiosk(const Racer &racer);
    QJsonObject headRun();
    QString startHeadByPassings(const QVector<Passing> &all, int starters);
    void closeRun(const QString &guid);
    bool onTrack(const QString &guid);
    bool journaled(int passingsSent);
    bool backOnTrack(const QString &guid, int fromLine);

    QScopedPointer<DeskApp> road;
    QScopedPointer<LogTail> log;
    QScopedPointer<CashClient> cash;
    QScopedPointer<DecoderSimProcess> sim;
    QScopedPointer<TestSupport::HostRun> host;
    int hellos = 0;
};

// The same crossings moved so that the last one of the last list lies just behind the clock.
static void moveIntoThePast(const QList<QVector<Passing> *> &lists)
{
    const qint64 shift = LapvaneClock::currentMSecsSinceEpoch() - 100 - lists.last()->last().time;
    for (QVector<Passing> *all : lists) {
        for (Passing &p : *all)
            p.time += shift;
    }
}

static QVector<Passing> inThePast(QVector<Passing> all)
{
    moveIntoThePast({&all});
    return all;
}

void TestDeskRoad::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestDeskRoad::init()
{
    freshData();
    road.reset(new DeskApp);
    QVERIFY(road->ok());
    log.reset(new LogTail(road->log()));
    cash.reset(new CashClient(*road, *log));
    sim.reset(new DecoderSimProcess);
    QVERIFY(sim->start());
    hellos = 0;
    QVERIFY(prepareTrack());
}

void TestDeskRoad::cleanup()
{
    if (host && host->process().state() != QProcess::NotRunning) {
        TestSupport::sendToProbe(road->control(), {{"quit", true}});
        host->waitForExit(30000);
    }
    host.reset();
    sim.reset();
    cash.reset();
    log.reset();
    road.reset();
}

// A track's first day: the first start makes the database, then the garage registers three
// karts of one model, the staff list has two cashiers and the price list a rental run.
bool TestDeskRoad::prepareTrack()
{
    setAutoStart(true);
    if (!startHost())
        return false;
    TestSupport::sendToProbe(road->control(), {{"quit", true}});
    if (!host->waitForExit(30000))
        return false;
    return fillTrack();
}

// Started host: the desk's tab handed over, the probe listening, the decoder link greeting.
bool TestDeskRoad::startHost()
{
    const int controls = log->count("__control_ready");
    const int tabs = log->count("insert_tab");
    const int servers = log->count("start_decoder_server");
    host.reset(new TestSupport::HostRun(road->app()));
    if (!host->start())
        return false;
    ++hellos;
    return waitFor([&] {
               return log->count("__control_ready") > controls && log->count("insert_tab") > tabs
                   && log->count("start_decoder_server") > servers;
           }, 30000)
        && sim->waitForEvent("hello", hellos, 10000);
}

QString TestDeskRoad::login(const QString &code)
{
    const QJsonObject answer = cash->ask("cashier_login", {{"authCode", code}});
    if (answer.value("loginStatus").toString() != QLatin1String("ok"))
        return QString();
    return answer.value("cashierLoginData").toObject().value("cashierToken").toString();
}

// The cashier's app adds the registrations, gives them the rental run and cash, then pays and
// seats them in one request.
void TestDeskRoad::registerAndPay(const QList<Racer> &racers, const QString &token)
{
    QJsonArray uuids;
    for (const Racer &r : racers) {
        QVERIFY(!cash->ask("add_new_checkin", {{"uuid", r.uuid}, {"firstName", r.first}, {"lastName", r.last},
                                               {"clientId", r.clientId}, {"runCount", 1}}).isEmpty());
        QVERIFY(!cash->ask("set_new_car_model", {{"uuid", r.uuid}, {"salesId", 77}, {"salesCommonId", 77}}).isEmpty());
        uuids.append(r.uuid);
    }
    QVERIFY(!cash->ask("set_new_pay_method", {{"uuidList", uuids}, {"newPayMethod", QString::fromUtf8("Наличные")}}).isEmpty());
    // What the cashier's app shows before paying: the registrations priced from the list.
    const QJsonArray list = cash->ask("cash_data").value("checkInList").toArray();
    int priced = 0;
    for (const QJsonValue &v : list) {
        const QJsonObject r = v.toObject();
        if (uuids.contains(r.value("uuid"))) {
            QCOMPARE(r.value("carModel").toString(), QStringLiteral("Kart"));
            QCOMPARE(r.value("paySum").toDouble(), 800.0);
            ++priced;
        }
    }
    QCOMPARE(priced, racers.size());
    QVERIFY(!cash->ask("pay_and_seat_to_runs", {{"uuidList", uuids}, {"cashierToken", token}}).isEmpty());
}

// The racer scans the ticket's PIN at a kiosk, then the label of a kart of the model paid for.
void TestDeskRoad::seatAtKiosk(const Racer &racer)
{
    const QJsonObject queue = cash->ask("run_queue").value("runQueue").toObject();
    QJsonObject seated = competitorOf(queue.value("currentRun").toObject(), racer.uuid);
    for (const QJsonValue &run : queue.value("pendingRuns").toArray()) {
        if (seated.isEmpty())
            seated = competitorOf(run.toObject(), racer.uuid);
    }
    QVERIFY2(!seated.isEmpty(), qPrintable(racer.uuid));
    const QString pin = seated.value("pinCodes").toArray().first().toString();
    QCOMPARE(pin.size(), 4);

    const QStringList check = kiosk({"?p=" + pin}, 1);
    QCOMPARE(check.size(), 1);
    QCOMPARE(kioskField(check.first(), "status"), QStringLiteral("ok"));
    QCOMPARE(kioskField(check.first(), "uuid"), racer.uuid);
    QCOMPARE(kioskField(check.first(), "carModel"), QStringLiteral("Kart"));
    QCOMPARE(kioskField(check.first(), "name"), racer.last + QLatin1Char(' ') + racer.first);
    // Free karts as "number - id"; the racer's kart among them.
    const QStringList avail = kioskField(check.first(), "avail").split(QLatin1Char(','), Qt::SkipEmptyParts);
    QVERIFY2(avail.contains(QStringLiteral("%1 - %2").arg(10 + racer.carId).arg(racer.carId)), qPrintable(check.first()));

    const QJsonObject seat{{"uuid", racer.uuid}, {"carData", QJsonObject{{"carId", racer.carId}, {"model", "Kart"}}},
                           {"manual", true}};
    const QStringList answer = kiosk({"setSeat=" + QString::fromUtf8(QJsonDocument(seat).toJson(QJsonDocument::Compact))}, 1);
    QCOMPARE(answer.size(), 1);
    QCOMPARE(kioskField(answer.first(), "status"), QStringLiteral("ok"));
    const QJsonObject inHead = competitorOf(headRun(), racer.uuid);
    QCOMPARE(inHead.value("carId").toInt(), racer.carId);
}

QJsonObject TestDeskRoad::headRun()
{
    return cash->ask("run_queue").value("runQueue").toObject().value("currentRun").toObject();
}

// The first crossings of the starters: the timing service asks the desk for its head run.
QString TestDeskRoad::startHeadByPassings(const QVector<Passing> &all, int starters)
{
    const int asked = log->count("request_queue_start");
    const int started = log->count("new_run_started");
    sim->send({{"send", QJsonArray{statusItem()}}});
    sim->send(passingsFeed(all, 0, starters));
    if (!waitFor([&] { return log->count("request_queue_start") > asked && log->count("new_run_started") > started; }, 15000))
        return QString();
    return log->named("new_run_started").last().value("payload").toObject().value("runQueueGuid").toString();
}

void TestDeskRoad::closeRun(const QString &guid)
{
    const int closed = log->count("run_closed");
    cash->ask("run_control", {{"cmd", "close"}, {"runQueueGuid", guid}});
    QVERIFY(waitFor([&] { return log->count("run_closed") > closed; }, 15000));
    QCOMPARE(log->named("run_closed").last().value("payload").toObject().value("runQueueGuid").toString(), guid);
}

// A run on track is the one whose new duration the desk passes on to the timing service; the
// same duration again changes nothing there.
bool TestDeskRoad::onTrack(const QString &guid)
{
    const int before = log->count("current_run_finish_params");
    const int duration = headRun().value("finishParam").toInt();
    road->send("remote_control_data", {{"request", "doUpdateRunDuration"}, {"trackId", ""}, {"runQueueGuid", guid},
                                       {"newFinishParam", duration}});
    // Requests are carried out in the order they arrive: once the next one is answered, this
    // one is done, whether it reached the timing service or not.
    cash->ask("run_queue");
    return log->count("current_run_finish_params") > before;
}

// The timing service acknowledges a passing to the decoder only once the run's journal holds it
// on disk (and what the run was given before it): with every passing sent acknowledged, the run
// survives a kill. Before that, a kill finds no journal to replay.
bool TestDeskRoad::journaled(int passingsSent)
{
    QJsonObject stats;
    const bool all = waitFor([&] {
        const int before = sim->events("stats").size();
        sim->send({{"stats", true}});
        if (!sim->waitForEvent("stats", before + 1, 3000))
            return false;
        stats = sim->events("stats").last();
        return stats.value("unacked").toInt() == 0 && stats.value("passingsSent").toInt() == passingsSent;
    }, 15000);
    if (!all)
        qWarning().noquote() << "decoder:" << QJsonDocument(stats).toJson(QJsonDocument::Compact);
    return all;
}

// After a restart: the run replayed from its journal, or, when its start never reached the
// journal, started again by the desk once the decoder has sent its passings again.
bool TestDeskRoad::backOnTrack(const QString &guid, int fromLine)
{
    return waitFor([&] {
               const QList<QJsonObject> &lines = log->lines();
               for (int i = fromLine; i < lines.size(); ++i) {
                   const QString event = lines.at(i).value("event").toString();
                   if ((event == QLatin1String("run_recovery_done") || event == QLatin1String("new_run_started"))
                       && lines.at(i).value("payload").toObject().value("runQueueGuid").toString() == guid)
                       return true;
               }
               return false;
           }, 15000)
        && onTrack(guid);
}

void TestDeskRoad::rentalRun_paidSeatedAtKioskTimedAndArchived()
{
    QVERIFY(startHost());
    const QString token = login("4242");
    QCOMPARE(token.size(), 38);
    QCOMPARE(cash->ask("cashier_login", {{"cashierToken", token}}).value("cashierLoginData").toObject().value("cashierName").toString(),
             cashier);

    const QList<Racer> racers{{"{road-anna}", QString::fromUtf8("Анна"), QString::fromUtf8("Петрова"), 501, 1},
                              {"{road-boris}", QString::fromUtf8("Борис"), QString::fromUtf8("Сидоров"), 502, 2}};
    registerAndPay(racers, token);
    // Each payment is one row with the cashier who took it.
    QVERIFY(waitFor([&] { return sqlite(mainDb(), "SELECT count(*) FROM payments;") == QLatin1String("2"); }, 15000));
    QCOMPARE(sqlite(mainDb(), "SELECT racer_guid, client_id, sum, pay_state, cashier_id FROM payments ORDER BY racer_guid;"),
             QStringLiteral("{road-anna}|501|800.0|1|7\n{road-boris}|502|800.0|1|7"));
    for (const Racer &r : racers)
        seatAtKiosk(r);
    const QJsonObject head = headRun();
    QCOMPARE(uuidsOf(head), (QStringList{"{road-anna}", "{road-boris}"}));
    const QString guid = head.value("runQueueGuid").toString();
    QCOMPARE(head.value("runState").toString(), QStringLiteral("unknown"));
    QVERIFY(!onTrack(guid));

    // The first crossings start the head run with the racers in the karts they took.
    // The feed goes out at once, so its crossings lie in the past as a decoder's buffered ones
    // do: a run that started in the future would not be in the archive of runs up to now.
    const QVector<Passing> all = inThePast(passings(field(2, 3, 30000, 500, 2001), 0, 700));
    QCOMPARE(startHeadByPassings(all, 2), guid);
    const QJsonObject ask = log->named("request_queue_start").last();
    QCOMPARE(ask.value("module").toString(), QStringLiteral("timing_plugin"));
    QCOMPARE(ask.value("payload").toObject().value("startType").toString(), QStringLiteral("firstPassingStart"));
    QList<QJsonObject> starts;
    for (const QJsonObject &s : log->named("start_run")) {
        if (s.value("module").toString() == QLatin1String("ticket_plugin"))
            starts.append(s);
    }
    QCOMPARE(starts.size(), 1);
    const QJsonObject start = starts.first().value("payload").toObject();
    QCOMPARE(start.value("runQueueGuid").toString(), guid);
    QCOMPARE(start.value("startingHits").toArray().size(), 2);
    QHash<int, int> competitorByCar;
    for (const QJsonValue &v : start.value("preparation").toArray())
        competitorByCar.insert(v.toObject().value("carId").toInt(), v.toObject().value("competitorId").toInt());
    QCOMPARE(competitorByCar.size(), 2);
    QCOMPARE(QSet<int>(competitorByCar.cbegin(), competitorByCar.cend()), (QSet<int>{-1001, -1002}));
    QVERIFY(onTrack(guid));

    sim->send(passingsFeed(all, 2, all.size()));
    QJsonArray rows;
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> refreshes = log->named("refresh_run_results");
        if (refreshes.isEmpty())
            return false;
        const QJsonObject last = refreshes.last().value("payload").toObject();
        rows = last.value("results").toArray();
        int laps = 0;
        for (const QJsonValue &r : rows)
            laps += r.toObject().value("laps").toInt();
        return last.value("runQueueGuid").toString() == guid && rows.size() == 2 && laps == 6;
    }, 15000));
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        const int car = r.value("transponderId").toInt() - 2000;
        QCOMPARE(r.value("competitorId").toInt(), competitorByCar.value(car));
    }
    // The desk follows the run's state from the timing service.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> infos = log->named("refresh_run_info");
        return !infos.isEmpty() && infos.last().value("payload").toObject().value("runState").toString() == QLatin1String("running");
    }, 10000));
    QVERIFY(waitFor([&] { return headRun().value("runState").toString() == QLatin1String("running"); }, 10000));

    // Closed from the cashier's app: into the history, stored with the racers' client ids, and
    // the day's archive reaches the app once the run is in the database.
    const int archives = [&] {
        int n = 0;
        for (const QJsonObject &a : log->named("local_request_answer"))
            n += a.value("payload").toObject().contains("runsArchive") && !a.value("payload").toObject().contains("linkGuid");
        return n;
    }();
    closeRun(guid);
    const QJsonObject after = cash->ask("run_queue");
    QVERIFY(competitorOf(after.value("runQueue").toObject().value("currentRun").toObject(), racers[0].uuid).isEmpty());
    const QJsonArray history = after.value("runHistory").toObject().value("runHistoryList").toArray();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value("runQueueGuid").toString(), guid);
    QCOMPARE(uuidsOf(history.first().toObject()), (QStringList{"{road-anna}", "{road-boris}"}));
    QVERIFY(waitFor([&] { return log->count("run_saved_to_db") > 0; }, 20000));
    QCOMPARE(sqlite(mainDb(), "SELECT count(*), max(competitors_count) FROM runs;"), QStringLiteral("1|2"));
    const QString runId = sqlite(mainDb(), "SELECT id FROM runs;");
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(client_id, ',') FROM (SELECT client_id FROM run_results WHERE run_db_id="
                                  + runId + " ORDER BY client_id);"),
             QStringLiteral("501,502"));
    QJsonArray archive;
    QVERIFY(waitFor([&] {
        int n = 0;
        for (const QJsonObject &a : log->named("local_request_answer")) {
            const QJsonObject p = a.value("payload").toObject();
            if (p.contains("runsArchive") && !p.contains("linkGuid") && ++n > archives)
                archive = p.value("runsArchive").toArray();
        }
        return !archive.isEmpty();
    }, 15000));
    QCOMPARE(archive.size(), 1);
    QCOMPARE(QString::number(archive.first().toObject().value("id").toInt()), runId);
    QCOMPARE(archive.first().toObject().value("runCompetitorsCount").toInt(), 2);
    QCOMPARE(cash->ask("run_queue").value("runsArchive").toArray(), archive);
}

// The host is killed in the middle of the second run of the day and started again.
void TestDeskRoad::killedMidRun_deskComesBackWithEveryPaymentOnce()
{
    QVERIFY(startHost());
    const QString token = login("4242");
    QVERIFY(!token.isEmpty());

    // The first run of the day, timed and closed: the history.
    const QList<Racer> first{{"{day-1}", "Ada", "Lovelace", 601, 1}};
    registerAndPay(first, token);
    seatAtKiosk(first[0]);
    // Both runs' crossings lie in the past as a decoder's buffered ones do, the second run's
    // after the first's.
    QVector<Passing> early = passings(field(1, 1, 30000, 0, 2001), 0, 700);
    QVector<Passing> race = passings(field(3, 4, 30000, 500, 2001), early.last().time + 2000, 700);
    moveIntoThePast({&early, &race});
    const QString firstGuid = startHeadByPassings(early, 1);
    QVERIFY(!firstGuid.isEmpty());
    sim->send(passingsFeed(early, 1, early.size()));
    // Closed only once the run holds its lap: crossings still on their way after the close
    // would start a run of their own.
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> refreshes = log->named("refresh_run_results");
        return !refreshes.isEmpty()
            && refreshes.last().value("payload").toObject().value("results").toArray().first().toObject().value("laps").toInt() >= 1;
    }, 15000));
    closeRun(firstGuid);
    QVERIFY(waitFor([&] { return log->count("run_saved_to_db") == 1; }, 20000));

    // The second run on track with a racer in each kart; a fourth racer, paid, waits in the
    // run after it.
    const QList<Racer> second{{"{day-2}", "Bob", "Ross", 602, 1}, {"{day-3}", "Cy", "Young", 603, 2},
                              {"{day-4}", "Di", "Fossey", 604, 3}};
    registerAndPay(second, token);
    for (const Racer &r : second)
        seatAtKiosk(r);
    const QString secondGuid = headRun().value("runQueueGuid").toString();
    QCOMPARE(uuidsOf(headRun()), (QStringList{"{day-2}", "{day-3}", "{day-4}"}));
    registerAndPay({{"{day-5}", "Ed", "Hillary", 605, 1}}, token);
    QCOMPARE(startHeadByPassings(race, 3), secondGuid);
    const int half = race.size() / 2;
    sim->send(passingsFeed(race, 3, half));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> refreshes = log->named("refresh_run_results");
        int laps = 0;
        if (refreshes.isEmpty())
            return false;
        for (const QJsonValue &r : refreshes.last().value("payload").toObject().value("results").toArray())
            laps += r.toObject().value("laps").toInt();
        return laps >= 2;
    }, 15000));
    // A second cashier logs in just before the crash.
    const QString late = login("5555");
    QVERIFY(!late.isEmpty());
    // Synchronisation only: what the desk keeps is on disk before the kill.
    QVERIFY(waitFor([&] {
        QFile f(LapvanePaths::journalsDir() + "/operators.state");
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(late.toUtf8());
    }, 10000));
    QVERIFY(waitFor([&] { return sqlite(mainDb(), "SELECT count(*) FROM payments;") == QLatin1String("5"); }, 15000));
    // And what the timing service keeps: the run and its passings so far.
    QVERIFY(journaled(early.size() + half));
    const QJsonObject before = cash->ask("run_queue");
    const QJsonArray pendingBefore = before.value("runQueue").toObject().value("pendingRuns").toArray();
    QCOMPARE(pendingBefore.size(), 1);
    QCOMPARE(uuidsOf(pendingBefore.first().toObject()), QStringList{"{day-5}"});
    const QString payments = sqlite(mainDb(), "SELECT id, racer_guid, sum, cashier_id FROM payments ORDER BY id;");

    ::kill(pid_t(host->process().processId()), SIGKILL);
    QVERIFY(host->process().waitForFinished(10000));
    const int infos = log->count("refresh_run_info");
    QVERIFY(startHost());
    // The timing service brings its run back from the journal and reports it.
    QVERIFY(waitFor([&] { return log->count("run_recovery_done") > 0 && log->count("refresh_run_info") > infos; }, 15000));
    QCOMPARE(log->named("refresh_run_info").at(infos).value("payload").toObject().value("runQueueGuid").toString(), secondGuid);
    QVERIFY(onTrack(secondGuid));

    // Queue, paid registrations, history and both cashiers' tokens are back.
    const QJsonObject again = cash->ask("run_queue");
    const QJsonObject head = again.value("runQueue").toObject().value("currentRun").toObject();
    QCOMPARE(head.value("runQueueGuid").toString(), secondGuid);
    QCOMPARE(uuidsOf(head), (QStringList{"{day-2}", "{day-3}", "{day-4}"}));
    for (const Racer &r : second)
        QCOMPARE(competitorOf(head, r.uuid).value("carId").toInt(), r.carId);
    const QJsonArray pending = again.value("runQueue").toObject().value("pendingRuns").toArray();
    QCOMPARE(pending.size(), 1);
    QCOMPARE(pending.first().toObject().value("runQueueGuid").toString(),
             pendingBefore.first().toObject().value("runQueueGuid").toString());
    QCOMPARE(competitorOf(pending.first().toObject(), "{day-5}").value("payState").toBool(), true);
    const QJsonArray history = again.value("runHistory").toObject().value("runHistoryList").toArray();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value("runQueueGuid").toString(), firstGuid);
    for (const QString &t : {token, late})
        QCOMPARE(cash->ask("cashier_login", {{"cashierToken", t}}).value("loginStatus").toString(), QStringLiteral("ok"));
    // The rest of the run, closed: every payment made is one row, none lost or doubled.
    sim->send({{"send", QJsonArray{statusItem()}}});
    sim->send(passingsFeed(race, half, race.size()));
    QVERIFY(waitFor([&] {
        const QJsonObject last = log->named("refresh_run_results").last().value("payload").toObject();
        int laps = 0;
        for (const QJsonValue &r : last.value("results").toArray())
            laps += r.toObject().value("laps").toInt();
        return last.value("runQueueGuid").toString() == secondGuid && laps == 12;
    }, 15000));
    closeRun(secondGuid);
    QVERIFY(waitFor([&] { return sqlite(mainDb(), "SELECT count(*) FROM runs;") == QLatin1String("2"); }, 20000));
    QCOMPARE(sqlite(mainDb(), "SELECT id, racer_guid, sum, cashier_id FROM payments ORDER BY id;"), payments);
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(racer_guid || ':' || cashier_id, ',') FROM "
                              "(SELECT racer_guid, cashier_id FROM payments ORDER BY racer_guid);"),
             QStringLiteral("{day-1}:7,{day-2}:7,{day-3}:7,{day-4}:7,{day-5}:7"));
    QCOMPARE(cash->ask("run_queue").value("runHistory").toObject().value("runHistoryList").toArray().size(), 2);
}

// Killed as the run starts, mostly before its start reaches the journal: the decoder still holds
// the passing that asked for it, so after the restart the same run is on track again (replayed,
// or started again by the desk), with its racer in the kart taken, timed to the end and paid once.
void TestDeskRoad::killedAtTheStart_sameRunOnTrackAgain()
{
    QVERIFY(startHost());
    const QString token = login("4242");
    QVERIFY(!token.isEmpty());
    const Racer racer{"{start-1}", "Ada", "Lovelace", 701, 2};
    registerAndPay({racer}, token);
    seatAtKiosk(racer);
    const QString guid = headRun().value("runQueueGuid").toString();
    QVERIFY(waitFor([&] { return sqlite(mainDb(), "SELECT count(*) FROM payments;") == QLatin1String("1"); }, 15000));
    const QString payments = sqlite(mainDb(), "SELECT id, racer_guid, sum, cashier_id FROM payments;");

    const QVector<Passing> all = inThePast(passings(field(1, 2, 30000, 0, 2002), 0, 700));
    QCOMPARE(startHeadByPassings(all, 1), guid);
    ::kill(pid_t(host->process().processId()), SIGKILL);
    QVERIFY(host->process().waitForFinished(10000));

    const int restart = log->lines().size();
    QVERIFY(startHost());
    // The cashier's app, on its new connection, logs in again with the token it holds.
    QCOMPARE(cash->ask("cashier_login", {{"cashierToken", token}}).value("loginStatus").toString(), QStringLiteral("ok"));
    sim->send({{"send", QJsonArray{statusItem()}}});
    QVERIFY(backOnTrack(guid, restart));
    const QJsonObject head = headRun();
    QCOMPARE(head.value("runQueueGuid").toString(), guid);
    QCOMPARE(uuidsOf(head), QStringList{racer.uuid});
    QCOMPARE(competitorOf(head, racer.uuid).value("carId").toInt(), racer.carId);

    sim->send(passingsFeed(all, 1, all.size()));
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> refreshes = log->named("refresh_run_results");
        if (refreshes.isEmpty())
            return false;
        const QJsonObject last = refreshes.last().value("payload").toObject();
        const QJsonArray rows = last.value("results").toArray();
        return last.value("runQueueGuid").toString() == guid && rows.size() == 1
            && rows.first().toObject().value("laps").toInt() == 2;
    }, 15000));
    closeRun(guid);
    QVERIFY(waitFor([&] { return log->count("run_saved_to_db") > 0; }, 20000));
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM runs;"), QStringLiteral("1"));
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(client_id, ',') FROM run_results;"), QStringLiteral("701"));
    QCOMPARE(sqlite(mainDb(), "SELECT id, racer_guid, sum, cashier_id FROM payments;"), payments);
    const QJsonArray history = cash->ask("run_queue").value("runHistory").toObject().value("runHistoryList").toArray();
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().toObject().value("runQueueGuid").toString(), guid);
}

QTEST_MAIN(TestDeskRoad)
#include "tst_deskroad.moc"
