// The timing heart as a track runs it: the real lapvane-qt with the database, decoder and
// timing plug-ins, a probe in the ticket desk's place, and the decoder simulator across the
// veth pair as the track.
#include "decodersimprocess.h"
#include "e2etrack.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace E2E;
using TestSupport::waitFor;

namespace {

const int ackCommand = 2;

// Passings the simulator saw acknowledged, by (transponder, time).
QList<PassingKey> ackedAtDecoder(DecoderSimProcess &sim)
{
    QList<PassingKey> out;
    for (const QJsonObject &c : sim.commands()) {
        if (c.value("command").toInt() == ackCommand)
            out.append(qMakePair(c.value("id").toInt(), c.value("value").toString().toLongLong()));
    }
    return out;
}

QJsonObject lastStats(DecoderSimProcess &sim)
{
    const int before = sim.events("stats").size();
    sim.send({{"stats", true}});
    sim.waitForEvent("stats", before + 1, 3000);
    const QList<QJsonObject> all = sim.events("stats");
    return all.isEmpty() ? QJsonObject() : all.last();
}

// Sends the passings in datagrams of up to three records, as a decoder batches them.
void feed(DecoderSimProcess &sim, const QVector<Passing> &all, int from, int to)
{
    for (int i = from; i < to; i += 3) {
        QJsonArray items;
        for (int k = i; k < qMin(to, i + 3); ++k)
            items.append(passingItem(all.at(k)));
        sim.send({{"send", items}});
    }
}

// Started host whose decoder link has greeted the simulator.
bool bringUp(RoadApp &road, TestSupport::HostRun &host, DecoderSimProcess &sim, LogTail &log, int hellos)
{
    const int servers = log.count("start_decoder_server");
    const int controls = log.count("__control_ready");
    if (!host.start())
        return false;
    return waitFor([&] { return log.count("start_decoder_server") > servers && log.count("__control_ready") > controls; },
                   30000)
        && sim.waitForEvent("hello", hellos, 10000);
}

} // namespace

class TestTimingRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void runFromStartToStorage();
    void killedHost_journalRestoresEveryJournaledPassing();
};

void TestTimingRoad::initTestCase()
{
    if (!DecoderSimProcess::available())
        QSKIP("needs the namespaces of decoder-net.sh");
}

void TestTimingRoad::init()
{
    freshData();
}

void TestTimingRoad::runFromStartToStorage()
{
    RoadApp road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    {
        // The first start makes the database; the garage then registers the ten karts.
        TestSupport::HostRun first(road.app());
        QVERIFY(bringUp(road, first, sim, log, 1));
        QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
        QVERIFY(first.waitForExit(30000));
    }
    QString cars;
    for (int i = 0; i < 10; ++i)
        cars += QStringLiteral("INSERT INTO cars(name,num,transponder_id) VALUES('Kart',%1,%2);").arg(i + 1).arg(2001 + i);
    sqlite(mainDb(), cars);
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM cars;"), QStringLiteral("10"));
    const int secondStart = log.lines().size();
    TestSupport::HostRun host(road.app());
    QVERIFY(bringUp(road, host, sim, log, 2));

    // Start sequence: the cars list asked after load_complete, the decoder server after it,
    // no recovery without a journal left open, and the link bound and greeting.
    const int loaded = log.indexOf("load_complete", secondStart);
    const int carsAsked = log.indexOf("read_cars_list", secondStart);
    const int serverAsked = log.indexOf("start_decoder_server", secondStart);
    QVERIFY(loaded >= 0);
    QVERIFY(carsAsked > loaded);
    QVERIFY(serverAsked > carsAsked);
    QCOMPARE(log.lines().at(serverAsked).value("module").toString(), QStringLiteral("timing_plugin"));
    QCOMPARE(log.count("run_recovery_done"), 0);
    QVERIFY(waitFor([&] { return log.indexOf("socket_state", secondStart) > serverAsked; }, 5000));
    QCOMPARE(log.lines().at(log.indexOf("socket_state", secondStart)).value("payload").toObject(),
             QJsonObject({{"decoderSocket", "ok"}}));
    // The link greets on every network it has; the decoder's hears it from 192.168.66.2.
    QVERIFY(sim.waitFor([&] {
        for (const QJsonObject &hello : sim.events("hello")) {
            if (hello.value("from").toString() == QLatin1String("192.168.66.2"))
                return true;
        }
        return false;
    }, 5000));

    // The desk starts a run; ten karts, four laps with sectors, the slowest with a pit stop.
    QVERIFY(road.send("start_run", {{"runName", "Road heat"}}));
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 5000));
    QVector<KartPlan> plan = field(10, 4, 30000, 400);
    plan[9].pitLap = 2;
    plan[9].pitStopMs = 15000;
    const QVector<Passing> all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
    sim.send({{"send", QJsonArray{statusItem()}}});
    feed(sim, all, 0, all.size());

    // Every passing acknowledged to the decoder, exactly once.
    QJsonObject stats;
    QVERIFY2(waitFor([&] {
                 stats = lastStats(sim);
                 return stats.value("acksMatched").toInt() >= all.size();
             }, 20000),
             qPrintable(QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact))));
    QCOMPARE(stats.value("passingsSent").toInt(), all.size());
    QCOMPARE(stats.value("unacked").toInt(), 0);
    QCOMPARE(stats.value("acksUnexpected").toInt(), 0);

    // The standings of the last refresh: fastest kart first, four laps each, one pit stop.
    QJsonArray rows;
    QVERIFY(waitFor([&] {
        const QList<QJsonObject> refreshes = log.named("refresh_run_results");
        rows = refreshes.last().value("payload").toObject().value("results").toArray();
        int laps = 0;
        for (const QJsonValue &r : rows)
            laps += r.toObject().value("laps").toInt();
        return rows.size() == 10 && laps == 40;
    }, 10000));
    const QJsonObject results = log.named("refresh_run_results").last().value("payload").toObject();
    QCOMPARE(results.value("runName").toString(), QStringLiteral("Road heat"));
    QCOMPARE(results.value("totalBestLapTime").toInt(), 30000);
    QMap<int, QJsonObject> byPos;
    for (const QJsonValue &v : rows) {
        const QJsonObject r = v.toObject();
        const int pos = results.value("sortMode").toInt() == 1 ? r.value("racePos").toInt() : r.value("qualPos").toInt();
        byPos.insert(pos, r);
    }
    QCOMPARE(byPos.size(), 10);
    int expected = 0;
    for (auto it = byPos.constBegin(); it != byPos.constEnd(); ++it, ++expected) {
        const QJsonObject r = it.value();
        const KartPlan &k = plan.at(expected);
        QCOMPARE(it.key(), expected + 1);
        QCOMPARE(r.value("transponderId").toInt(), k.transponder);
        // The kart's number comes from the cars list the timing service was given.
        QCOMPARE(r.value("num").toVariant().toString(), QString::number(expected + 1));
        QCOMPARE(r.value("laps").toInt(), 4);
        QCOMPARE(r.value("bestLapTime").toInt(), k.lapMs);
        QCOMPARE(r.value("pitStops").toInt(), k.pitLap ? 1 : 0);
        const QJsonObject sectors = r.value("bestSectors").toObject();
        QCOMPARE(sectors.value("S1").toInt(), k.lapMs / 3);
        QCOMPARE(sectors.value("S2").toInt(), 2 * k.lapMs / 3 - k.lapMs / 3);
    }

    // Closed by the desk, saved, and both files hold what the track sent.
    QVERIFY(road.send("close_run"));
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));
    QCOMPARE(log.count("run_closed"), 1);
    QCOMPARE(sqlite(mainDb(), "SELECT name, competitors_count, best_lap_time FROM runs;"),
             QStringLiteral("Road heat|10|30000"));
    const QString runId = sqlite(mainDb(), "SELECT id FROM runs;");
    QCOMPARE(sqlite(mainDb(), "SELECT count(*), sum(laps) FROM run_results WHERE run_db_id=" + runId + ";"),
             QStringLiteral("10|40"));
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(best_lap_time, ',') FROM "
                              "(SELECT best_lap_time FROM run_results ORDER BY best_lap_time);"),
             QStringLiteral("30000,30400,30800,31200,31600,32000,32400,32800,33200,33600"));
    // Forty complete laps; the pit lap of the slowest kart is its slow one.
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM laps WHERE is_complete=1 AND lap_num>=1 AND run_id=" + runId + ";"),
             QStringLiteral("40"));
    QCOMPARE(sqlite(mainDb(), "SELECT group_concat(num, ',') FROM (SELECT num FROM run_results ORDER BY qual_pos);"),
             QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
    QCOMPARE(sqlite(mainDb(), "SELECT max(lap_time) FROM laps WHERE is_complete=1 AND run_id=" + runId + ";"),
             QString::number(plan[9].lapMs + plan[9].pitStopMs));

    QStringList stored = sqlite(hitsDb(), "SELECT transponder_id || ',' || lane_id || ',' || timestamp FROM hits "
                                          "WHERE transponder_id > 0 ORDER BY id;").split('\n');
    QStringList sent;
    for (const Passing &p : all)
        sent << QStringLiteral("%1,%2,%3").arg(p.transponder).arg(p.line).arg(storedTime(p.time));
    stored.sort();
    sent.sort();
    QCOMPARE(stored, sent);
    QCOMPARE(sqlite(hitsDb(), "SELECT count(DISTINCT run_id) FROM hits;"), QStringLiteral("1"));
    QVERIFY(QDir(LapvanePaths::journalsDir()).entryList(QStringList{"*.run"}, QDir::Files).isEmpty());

    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    QVERIFY(host.waitForExit(30000));
    QCOMPARE(host.exitCode(), 0);
}

// The host is killed at random points of the same run and started again. Every passing in
// the journal must reach the stored run; passings the decoder had been acknowledged for but
// that never reached the journal are counted and printed.
void TestTimingRoad::killedHost_journalRestoresEveryJournaledPassing()
{
    // LAPVANE_E2E_SEED repeats the kill points of an earlier run.
    const quint32 seed = qEnvironmentVariableIsSet("LAPVANE_E2E_SEED")
        ? quint32(qEnvironmentVariableIntValue("LAPVANE_E2E_SEED")) : QRandomGenerator::global()->bounded(1000000u);
    qInfo("kill points from seed %u", seed);
    QRandomGenerator random(seed);
    const int killPoints = 6;
    int ackedNotJournaled = 0;
    int ackedTotal = 0;
    for (int round = 0; round < killPoints; ++round) {
        freshData();
        RoadApp road;
        QVERIFY(road.ok());
        LogTail log(road.log());
        DecoderSimProcess sim;
        QVERIFY(sim.start());
        QVector<KartPlan> plan = field(10, 4, 30000, 400);
        plan[9].pitLap = 2;
        plan[9].pitStopMs = 15000;
        QVector<Passing> all;
        int killAt = 0;
        {
            TestSupport::HostRun host(road.app());
            QVERIFY(bringUp(road, host, sim, log, 1));
            QVERIFY(road.send("start_run", {{"runName", "Crash heat"}}));
            QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 5000));
            all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 700);
            sim.send({{"send", QJsonArray{statusItem()}}});
            // The first crossings, left to reach the journal; then datagrams 10 to 150 ms
            // apart, as a busy track sends them, and the kill somewhere among them.
            feed(sim, all, 0, 10);
            QVERIFY(waitFor([&] { return !journaledHits().isEmpty(); }, 5000));
            const int datagrams = (all.size() - 10 + 2) / 3;
            const int killAfter = 1 + int(random.bounded(datagrams - 2));
            killAt = 10;
            for (int d = 0; d < killAfter; ++d) {
                feed(sim, all, killAt, qMin(all.size(), killAt + 3));
                killAt = qMin(all.size(), killAt + 3);
                QTest::qWait(10 + int(random.bounded(140)));
            }
            ::kill(pid_t(host.process().processId()), SIGKILL);
            QVERIFY(host.process().waitForFinished(5000));
        }
        // Acknowledgements already on the wire still reach the simulator.
        QTest::qWait(300);
        QStringList files;
        const QList<PassingKey> journaled = journaledHits(&files);
        QVERIFY2(files.size() == 1, qPrintable(QDir(LapvanePaths::dataDir()).entryList().join(' ') + " / "
                                               + QDir(LapvanePaths::journalsDir()).entryList().join(' ')));
        QVERIFY2(files.first().startsWith(QLatin1String("active.")), qPrintable(files.first()));
        const QSet<PassingKey> inJournal(journaled.cbegin(), journaled.cend());
        const QList<PassingKey> acked = ackedAtDecoder(sim);
        for (const PassingKey &k : acked) {
            ++ackedTotal;
            if (!inJournal.contains(k))
                ++ackedNotJournaled;
        }
        QSet<PassingKey> sentBefore;
        for (int i = 0; i < killAt; ++i)
            sentBefore.insert(key(all.at(i)));
        for (const PassingKey &k : inJournal)
            QVERIFY2(sentBefore.contains(k), qPrintable(QStringLiteral("journaled %1 at %2").arg(k.first).arg(k.second)));

        // Started again: the run comes back from its journal, and the track goes on.
        TestSupport::HostRun host(road.app());
        const int restart = log.lines().size();
        QVERIFY(bringUp(road, host, sim, log, 2));
        // Replayed before the decoder server is asked for.
        const int recovered = log.indexOf("run_recovery_done", restart);
        QVERIFY(recovered > log.indexOf("load_complete", restart));
        QVERIFY(log.indexOf("start_decoder_server", restart) > recovered);
        QCOMPARE(log.named("run_recovery_done").last().value("payload").toObject().value("runName").toString(),
                 QStringLiteral("Crash heat"));
        sim.send({{"send", QJsonArray{statusItem()}}});
        feed(sim, all, killAt, all.size());
        QJsonObject stats;
        QVERIFY2(waitFor([&] {
                     stats = lastStats(sim);
                     return stats.value("acksMatched").toInt() >= acked.size() + all.size() - killAt;
                 }, 20000),
                 qPrintable(QStringLiteral("%1 acknowledged before the kill, %2 passings after: ").arg(acked.size())
                                .arg(all.size() - killAt)
                            + QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact))));
        QVERIFY(road.send("close_run"));
        QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));

        const QStringList stored = sqlite(hitsDb(), "SELECT transponder_id || ',' || timestamp FROM hits "
                                                    "WHERE transponder_id > 0;").split('\n');
        const QSet<QString> storedSet(stored.cbegin(), stored.cend());
        QSet<QString> sentText;
        for (const Passing &p : qAsConst(all))
            sentText.insert(QStringLiteral("%1,%2").arg(p.transponder).arg(storedTime(p.time)));
        for (const PassingKey &k : inJournal) {
            const QString text = QStringLiteral("%1,%2").arg(k.first).arg(storedTime(k.second));
            QVERIFY2(storedSet.contains(text), qPrintable("journaled passing missing from the stored run: " + text));
        }
        for (int i = killAt; i < all.size(); ++i)
            QVERIFY(storedSet.contains(QStringLiteral("%1,%2").arg(all[i].transponder).arg(storedTime(all[i].time))));
        for (const QString &s : storedSet)
            QVERIFY2(sentText.contains(s), qPrintable("stored passing the track never sent: " + s));
        QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM runs;"), QStringLiteral("1"));
        QCOMPARE(sqlite(mainDb(), "SELECT name FROM runs;"), QStringLiteral("Crash heat"));

        QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
        QVERIFY(host.waitForExit(30000));
        qInfo("kill point %d: after %d of %d passings; %d in the journal, %d acknowledged", round, killAt,
              all.size(), inJournal.size(), acked.size());
    }
    qInfo("acknowledged at the decoder but not in the journal: %d of %d acknowledgements over %d kill points",
          ackedNotJournaled, ackedTotal, killPoints);
}

QTEST_MAIN(TestTimingRoad)
#include "tst_timingroad.moc"
