// The timing heart as a track runs it: the real lapvane-qt with the database, decoder and
// timing plug-ins, a probe in the ticket desk's place, and the decoder simulator across the
// veth pair as the track.
#include "decoderprotocol.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    void killedHost_everyPassingStoredOnce();
    void acknowledgement_followsJournalSync_burstGroupCommits();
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

// One live run of twenty karts; the host is killed at random points of it and started again,
// more than fifty times. The decoder (the simulator) resends whatever it was not told was
// received, as a decoder does: every passing it sent must end up in the stored run exactly
// once, from the journal or from a resent copy, and none may be lost.
void TestTimingRoad::killedHost_everyPassingStoredOnce()
{
    QRandomGenerator random(killSeed());
    const int killPoints = 52;

    RoadApp road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start({"--resend-ms", "200"}));
    const QVector<KartPlan> plan = field(20, 5, 30000, 150);
    QVector<Passing> all;
    int fed = 0;
    QElapsedTimer clock;
    clock.start();
    QScopedPointer<TestSupport::HostRun> host;
    for (int round = 0; round <= killPoints; ++round) {
        host.reset(new TestSupport::HostRun(road.app()));
        const int restart = log.lines().size();
        const int hellos = sim.events("hello").size() + 1;
        QVERIFY2(bringUp(road, *host, sim, log, hellos), qPrintable(QStringLiteral("round %1").arg(round)));
        if (round == 0) {
            QVERIFY(road.send("start_run", {{"runName", "Crash heat"}}));
            QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 5000));
            all = passings(plan, LapvaneClock::currentMSecsSinceEpoch() + 1000, 300);
            // The run's first crossings in its journal: a run killed before it has a
            // journal is not one the track has timed yet.
            sim.send({{"send", QJsonArray{statusItem()}}});
            feed(sim, all, 0, 3);
            fed = 3;
            QVERIFY(waitFor([&] { return journaledHits().size() == 3; }, 5000));
        } else {
            // The run comes back from its journal before the decoder server is asked for.
            QVERIFY(waitFor([&] { return log.indexOf("run_recovery_done", restart) >= 0; }, 5000));
            QVERIFY(log.indexOf("start_decoder_server", restart) > log.indexOf("run_recovery_done", restart));
            QCOMPARE(log.named("run_recovery_done").last().value("payload").toObject().value("runName").toString(),
                     QStringLiteral("Crash heat"));
        }
        sim.send({{"send", QJsonArray{statusItem()}}});
        if (round == killPoints)
            break;
        // A few datagrams a few milliseconds apart, as a busy track sends them, and the kill
        // somewhere among them or just after.
        const int datagrams = 1 + int(random.bounded(6));
        for (int d = 0; d < datagrams && fed < all.size(); ++d) {
            feed(sim, all, fed, qMin(all.size(), fed + 3));
            fed = qMin(all.size(), fed + 3);
            const int pause = int(random.bounded(40));
            if (pause > 0)
                QTest::qWait(pause);
        }
        ::kill(pid_t(host->process().processId()), SIGKILL);
        QVERIFY(host->process().waitForFinished(5000));
    }
    const int ackedBeforeLastKill = ackedAtDecoder(sim).size();
    // The rest of the run, then every passing acknowledged: the resent copies too.
    feed(sim, all, fed, all.size());
    QJsonObject stats;
    QVERIFY2(waitFor([&] {
                 stats = lastStats(sim);
                 return stats.value("unacked").toInt() == 0 && stats.value("passingsSent").toInt() == all.size();
             }, 30000),
             qPrintable(QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact))));
    QCOMPARE(stats.value("acksUnexpected").toInt(), 0);

    // Lost: sent, acknowledged, and not in the journal the run is rebuilt from.
    const QList<PassingKey> journaled = journaledHits();
    const QSet<PassingKey> inJournal(journaled.cbegin(), journaled.cend());
    QSet<PassingKey> sentKeys;
    int lost = 0;
    for (const Passing &p : qAsConst(all)) {
        sentKeys.insert(key(p));
        if (!inJournal.contains(key(p))) {
            ++lost;
            qWarning("lost: %d at %lld", p.transponder, p.time);
        }
    }
    for (const PassingKey &k : inJournal)
        QVERIFY2(sentKeys.contains(k), qPrintable(QStringLiteral("journaled %1 at %2, never sent").arg(k.first).arg(k.second)));
    QVERIFY(road.send("close_run"));
    QVERIFY(waitFor([&] { return log.count("run_saved_to_db") > 0; }, 20000));

    // The stored run: each passing once and nothing the track did not send. A passing the
    // laps leave out (a resent copy after a restart coming in after its kart's later
    // crossing) is stored all the same.
    QStringList stored = sqlite(hitsDb(), "SELECT transponder_id || ',' || timestamp FROM hits "
                                          "WHERE transponder_id > 0;").split('\n');
    std::sort(stored.begin(), stored.end());
    QVERIFY(std::adjacent_find(stored.cbegin(), stored.cend()) == stored.cend());
    QSet<QString> sentText;
    QStringList notStored;
    for (const Passing &p : qAsConst(all)) {
        const QString text = QStringLiteral("%1,%2").arg(p.transponder).arg(storedTime(p.time));
        sentText.insert(text);
        if (!std::binary_search(stored.cbegin(), stored.cend(), text))
            notStored << QStringLiteral("%1 (line %2)").arg(text).arg(p.line);
    }
    for (const QString &s : qAsConst(stored))
        QVERIFY2(sentText.contains(s), qPrintable("stored passing the track never sent: " + s));
    qInfo("%d kill points in %lld ms: %d passings, %d acknowledged before the last kill, %lld resent by the decoder, "
          "%lld acknowledged more than once, %d lost, %d missing from the stored run",
          killPoints, qint64(clock.elapsed()), int(all.size()), ackedBeforeLastKill,
          qint64(stats.value("resent").toDouble()), qint64(stats.value("ackedMoreThanOnce").toDouble()), lost,
          int(notStored.size()));
    QCOMPARE(lost, 0);
    QVERIFY2(notStored.isEmpty(), qPrintable("missing from the stored run: " + notStored.join(QStringLiteral(", "))));
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM runs;"), QStringLiteral("1"));
    QCOMPARE(sqlite(mainDb(), "SELECT count(*) FROM run_results;"), QStringLiteral("20"));

    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    QVERIFY(host->waitForExit(30000));
}

// The order that makes an acknowledgement safe, seen in the host's system calls: the
// passing's datagram comes in, its journal line is synced, and only then does the
// acknowledgement leave for the decoder. A burst of 1,000 passings costs a few syncs.
void TestTimingRoad::acknowledgement_followsJournalSync_burstGroupCommits()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("needs strace");
    RoadApp road;
    QVERIFY(road.ok());
    LogTail log(road.log());
    DecoderSimProcess sim;
    QVERIFY(sim.start());
    freshData();
    QTemporaryDir traceDir;
    const QString trace = traceDir.filePath(QStringLiteral("host.strace"));
    TestSupport::HostRun host(road.app());
    const QString program = host.process().program();
    host.process().setProgram(QStringLiteral("strace"));
    host.process().setArguments({"-f", "-y", "-xx", "-s", "4096", "-e", "trace=fdatasync,recvmsg,recvfrom,sendmsg,sendto",
                                 "-e", "signal=none", "-o", trace, program});
#if defined(__SANITIZE_ADDRESS__)
    // The leak check stops the process's threads by tracing them, which it cannot do under strace:
    // it would hold the host at exit.
    QProcessEnvironment env = host.process().processEnvironment();
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    host.process().setProcessEnvironment(env);
#endif
    QVERIFY(bringUp(road, host, sim, log, 1));
    QVERIFY(road.send("start_run", {{"runName", "Traced heat"}}));
    QVERIFY(waitFor([&] { return log.count("refresh_run_results") > 0; }, 10000));
    sim.send({{"send", QJsonArray{statusItem()}}});

    const Passing passing{2001, LapvaneClock::currentMSecsSinceEpoch() + 500, 0};
    feed(sim, {passing}, 0, 1);
    QVERIFY(sim.waitFor([&] { return ackedAtDecoder(sim).contains(key(passing)); }, 10000));

    auto hexOf = [](const QByteArray &bytes) {
        QString out;
        for (const char c : bytes)
            out += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
        return out;
    };
    DecoderProtocol::FixedRecord record;
    record.type = DecoderProtocol::TypePassing;
    record.id = quint16(passing.transponder);
    record.value = quint64(passing.time);
    const QString incoming = hexOf(DecoderProtocol::buildFixedRecord(record).left(14));
    const QString ack = hexOf(DecoderProtocol::buildCommand(DecoderProtocol::CommandAcknowledge,
                                                            quint16(passing.transponder), quint64(passing.time)));
    auto traceLines = [&] {
        QFile f(trace);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList();
    };
    QStringList lines;
    int received = -1, ackSent = -1;
    QVERIFY(waitFor([&] {
        lines = traceLines();
        received = ackSent = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (received < 0 && lines[i].contains("recv") && lines[i].contains(incoming))
                received = i;
            if (ackSent < 0 && lines[i].contains("send") && lines[i].contains(ack))
                ackSent = i;
        }
        return received >= 0 && ackSent >= 0;
    }, 10000));
    // A journal sync that completed between the two (strace may split a call across lines
    // when another thread runs meanwhile).
    // strace -xx writes the file name in hex too.
    const QString activeName = hexOf(QByteArrayLiteral("/active."));
    int synced = -1;
    QSet<QString> syncingPids;
    for (int i = 0; i < ackSent; ++i) {
        const QString &l = lines[i];
        const QString pid = l.section(QLatin1Char(' '), 0, 0);
        const bool journalCall = l.contains(QLatin1String("fdatasync(")) && l.contains(activeName);
        if (journalCall && l.contains(QLatin1String("<unfinished")))
            syncingPids.insert(pid);
        const bool done = (journalCall && l.contains(QLatin1String(") = 0")))
            || (l.contains(QLatin1String("<... fdatasync resumed>")) && syncingPids.remove(pid)
                && l.contains(QLatin1String("= 0")));
        if (done && i > received)
            synced = i;
    }
    QVERIFY2(received < ackSent, qPrintable(lines.mid(received, 1).join("") + " / " + lines.mid(ackSent, 1).join("")));
    QVERIFY2(synced > received && synced < ackSent,
             qPrintable(QStringLiteral("passing at line %1, acknowledgement at line %2, no journal sync between:\n")
                            .arg(received).arg(ackSent) + lines.mid(received, ackSent - received + 1).join('\n')));

    // A burst of 1,000 passings: a handful of syncs, every passing acknowledged.
    auto journalSyncs = [&] {
        int n = 0;
        for (const QString &l : traceLines())
            n += l.contains(QLatin1String("fdatasync(")) && l.contains(activeName);
        return n;
    };
    const int syncsBefore = journalSyncs();
    const QJsonObject before = lastStats(sim);
    sim.send({{"burst", QJsonObject{{"count", 1000}, {"perDatagram", 5}, {"rate", 20000}, {"transponderBase", 3001},
                                    {"transponders", 200},
                                    {"startTime", QString::number(LapvaneClock::currentMSecsSinceEpoch() + 1000)}}}});
    QVERIFY(sim.waitForEvent("burstDone", 1, 20000));
    QJsonObject stats;
    QVERIFY2(waitFor([&] {
                 stats = lastStats(sim);
                 return stats.value("acksMatched").toInt() >= before.value("acksMatched").toInt() + 1000;
             }, 30000),
             qPrintable(QString::fromUtf8(QJsonDocument(stats).toJson(QJsonDocument::Compact))));
    // Under strace the host is slow enough for the link to acknowledge part of the burst
    // itself after its wait: the journal is read until it holds the whole burst.
    int burstLines = 0;
    QVERIFY2(waitFor([&] {
                 burstLines = 0;
                 for (const PassingKey &k : journaledHits())
                     burstLines += k.first >= 3001 && k.first < 3201;
                 return burstLines >= 1000;
             }, 30000),
             qPrintable(QString::number(burstLines)));
    QCOMPARE(burstLines, 1000);
    const int syncs = journalSyncs() - syncsBefore;
    qInfo("1,000 passings in one burst: %d journal syncs", syncs);
    // Group commits: far fewer syncs than passings (the slower sanitizer build groups fewer).
    QVERIFY2(syncs >= 1 && syncs <= 100 * TestSupport::timeScale(), qPrintable(QString::number(syncs)));

    QVERIFY(TestSupport::sendToProbe(road.control(), {{"quit", true}}));
    // strace follows every thread through the host's orderly shutdown: slow on a loaded machine.
    QVERIFY(host.waitForExit(90000));
}

QTEST_MAIN(TestTimingRoad)
#include "tst_timingroad.moc"
