/*
 * Feeds hand-made passings and flags into a run and checks what it keeps, journals, works out and
 * sends. Tests build a VexoRun on the stack, push hits in, mostly one processHits() call per
 * passing through pass(), then read the run's fields or its JSON. Where outgoing calls matter, a
 * RecordingLink is attached before the first hit and its list read afterwards. Karts not known
 * beforehand get ids from -10000 downwards by first passing, so the feeding order decides which id
 * a kart has. The clock and the data directory outlive a single test, which is why cleanup()
 * resets them.
 */
#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"
#include "runcompetitor.h"
#include "vexorun.h"
#include "writerinner.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Hit intake, flags and finish rules, standings and the payloads of a run.
class TestHitIntake : public QObject
{
    Q_OBJECT

private:
    const qint64 t0 = baseTime();

    // Feeds one passing in a call of its own and returns the hit as the run left it: processHits()
    // marks the list's elements in place, so rejected and isNew are read from the list and not
    // from the hit that went in.
    static RunHit pass(VexoRun &run, qint64 ts, int line, int transponder = 101, int battery = 3000)
    {
        QList<RunHit> list{hitAt(ts, line, transponder, battery)};
        run.processHits(list);
        return list.first();
    }
    // An unreadable file gives an empty string, so a check that some text is absent also passes
    // when there is no journal; the tests that check for absence need the right path.
    static QString journalText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Gives an empty object when the competitor has no row. Its fields then read as 0 or false, so
    // an expected 0 alone does not prove that the row exists.
    static QJsonObject rowOf(const QJsonObject &results, int competitorId)
    {
        for (const QJsonValue &v : results.value(QStringLiteral("results")).toArray()) {
            if (v.toObject().value(QStringLiteral("competitorId")).toInt() == competitorId)
                return v.toObject();
        }
        return {};
    }
    static void setPenalty(RunCompetitor *c, const QString &type, qint64 value)
    {
        c->setPenalty(QJsonObject{{"penaltyType", type}, {"penaltyValue", double(value)}});
    }

private slots:
    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // a fixed clock or a journal file does not leak into the next.
    void cleanup()
    {
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    void filters_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("battery");
        QTest::addColumn<qint64>("ts");
        QTest::addColumn<bool>("rejected");
        const qint64 t = baseTime();
        // Both ends of the voltage range are accepted: 1500 and 3800 pass, 1499 and 3801 do not.
        QTest::newRow("battery 1499") << 0 << 1499 << t << true;
        QTest::newRow("battery 1500") << 0 << 1500 << t << false;
        QTest::newRow("battery 3800") << 0 << 3800 << t << false;
        QTest::newRow("battery 3801") << 0 << 3801 << t << true;
        // Flags come with battery 0 and must get through with it, yet a flag line does not excuse
        // every voltage: 5555 is still rejected.
        QTest::newRow("battery 5555 on a flag") << -2 << 5555 << t << true;
        QTest::newRow("flag with battery 0") << -2 << 0 << t << false;
        QTest::newRow("bad line 7") << 7 << 3000 << t << true;
        QTest::newRow("before 2000") << 0 << 3000 << qint64(QDateTime(QDate(1999, 12, 31), QTime(23, 59)).toMSecsSinceEpoch()) << true;
        // The test opens the run 5000 ms before t0. A passing at that very millisecond counts, one
        // at 5001 ms before does not.
        QTest::newRow("at run opening") << 0 << 3000 << t - 5000 << false;
        QTest::newRow("1 ms before run opening") << 0 << 3000 << t - 5001 << true;
    }
    void filters()
    {
        QFETCH(int, line);
        QFETCH(int, battery);
        QFETCH(qint64, ts);
        QFETCH(bool, rejected);
        VexoRun run;
        run.runOpenedTs = t0 - 5000;
        const RunHit h = pass(run, ts, line, 101, battery);
        QCOMPARE(h.rejected, rejected);
        // A hit that passes the filters is marked new and stored; a rejected one is neither. The
        // ignored transponder below is the case where the two marks do not mirror each other.
        QCOMPARE(h.isNew, !rejected);
        QCOMPARE(run.hits.size(), rejected ? 0 : 1);
    }

    // This transponder is dropped without being rejected: both marks stay false and nothing is
    // stored, so a caller cannot take "not rejected" to mean "kept".
    void filters_ignoredTransponderLeavesNoMark()
    {
        VexoRun run;
        const RunHit h = pass(run, t0, 0, 65534);
        QVERIFY(!h.rejected);
        QVERIFY(!h.isNew);
        QVERIFY(run.hits.isEmpty());
    }

    void filters_repeatOfSamePassing_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("otherBetween");
        QTest::addColumn<bool>("rejected");
        // A repeat is the same kart on the same line less than 1000 ms after its last passing, so
        // 999 is rejected and 1000 is kept. Another kart's passing in between makes even 999 ms
        // count as a new passing.
        QTest::newRow("999 ms") << 999 << false << true;
        QTest::newRow("1000 ms") << 1000 << false << false;
        QTest::newRow("999 ms, another kart between") << 999 << true << false;
        QTest::newRow("same time") << 0 << false << true;
    }
    void filters_repeatOfSamePassing()
    {
        QFETCH(int, gap);
        QFETCH(bool, otherBetween);
        QFETCH(bool, rejected);
        VexoRun run;
        QVERIFY(!pass(run, t0, 0).rejected);
        if (otherBetween)
            pass(run, t0 + 500, 0, 202);
        QCOMPARE(pass(run, t0 + gap, 0).rejected, rejected);
    }

    // Fed after the passing it repeats, the repeat is that one: the run keeps the earlier one
    // alone, as fed in time, also when nothing came before the two.
    void filters_repeatFedBeforeThePassingItRepeats_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("otherBefore");
        QTest::newRow("999 ms, the run's first passings") << 999 << false;
        QTest::newRow("999 ms, another kart's passing before") << 999 << true;
        QTest::newRow("1000 ms, the run's first passings") << 1000 << false;
    }
    // Feeds the same two passings to one run in time order and to another in reverse, then
    // compares what the runs hold. For 999 ms both must end with t0 alone, so the late run has to
    // drop a hit it had already accepted; for 1000 ms both keep the two.
    void filters_repeatFedBeforeThePassingItRepeats()
    {
        QFETCH(int, gap);
        QFETCH(bool, otherBefore);
        // Lists the held times in the run's own order, so the comparison also fails when the hits
        // are right but out of order.
        auto held = [](const VexoRun &run) {
            QList<qint64> out;
            for (const RunHit *h : run.hits)
                out << h->timestamp;
            return out;
        };
        VexoRun inTime, late;
        for (VexoRun *run : {&inTime, &late}) {
            if (otherBefore)
                pass(*run, t0 - 5000, 0, 202);
        }
        pass(inTime, t0, 0);
        pass(inTime, t0 + gap, 0);
        pass(late, t0 + gap, 0);
        // The earlier passing must not be taken for the repeat just because it arrived second.
        QVERIFY(!pass(late, t0, 0).rejected);
        QCOMPARE(held(late), held(inTime));
        QCOMPARE(held(late).contains(t0 + gap), gap >= 1000);
    }

    // The journal records what came in, not what was accepted: the passing with battery 1499 is
    // rejected by the run but still written.
    void journal_holdsRejectedPassingsAndFlags()
    {
        QString path;
        {
            VexoRun run;
            path = run.journalWriter->journalFileName();
            pass(run, t0, 0, 101, 1499);
            RunHit manual = hitAt(t0 + 100, 1);
            manual.manual = true;
            QList<RunHit> list{manual};
            run.processHits(list);
            run.insertFlag(t0 + 1000, RunLine::Red, 0);
            // In batch mode passings are not journalled, so the time of the next one must not
            // appear in the file.
            run.batch = true;
            pass(run, t0 + 2000, 0);
        }
        const QString text = journalText(path);
        // Fields are transponder, time, battery and line, ended by CR LF. startsWith also proves
        // that nothing is written ahead of the first passing.
        QVERIFY2(text.startsWith(QStringLiteral("HIT:101,%1,1499,0\r\n").arg(t0)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("MANUALHIT:101,%1,3000,1\r\n").arg(t0 + 100)));
        // An inserted flag leaves two lines in this order: the insertion itself, then the hit it
        // was turned into, with transponder 0 and battery 0.
        QVERIFY(text.contains(QStringLiteral("INSERTFLAG:%1,-4\r\nHIT:0,%1,0,-4\r\n").arg(t0 + 1000)));
        QVERIFY(!text.contains(QString::number(t0 + 2000)));
    }

    void intake_provisionalAndPresetCompetitorIds()
    {
        VexoRun run;
        // The preset team carries transponder 303, so that passing goes to id 42 and uses up no
        // provisional id.
        run.teams.insert(42, RunTeam{42, QStringLiteral("Ракета"), QStringLiteral("4"), 303, -1});
        pass(run, t0, 0, 101);
        pass(run, t0 + 100, 0, 102);
        pass(run, t0 + 200, 0, 303);
        // Provisional ids count downwards, so the second kart, -10001, sorts before the first.
        // After two of them the next one to hand out is -10002.
        QCOMPARE(run.competitors.keys(), (QList<int>{-10001, -10000, 42}));
        QCOMPARE(run.competitors.value(-10000)->transponderId, 101);
        QCOMPARE(run.competitors.value(-10001)->transponderId, 102);
        QCOMPARE(run.nextTempCompetitorId, -10002);
        QCOMPARE(run.competitors.value(42)->name(-2), QStringLiteral("Ракета"));
    }

    // One passing must produce the slot call to the run's own module first, then the signal with
    // an identical payload, then run_updated. The recorder keeps one list for all kinds of call,
    // which is what makes the order checkable.
    void results_reachOwnPluginBeforeBus()
    {
        // Declared before the run, so it is destroyed after it: the run holds this address from
        // setPlugin() on.
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        pass(run, t0, 0);
        QVERIFY(link.calls.size() >= 2);
        QCOMPARE(link.calls.at(0).kind, QStringLiteral("slot"));
        QCOMPARE(link.calls.at(0).module, QStringLiteral("vexo_run"));
        QCOMPARE(link.calls.at(0).event, QStringLiteral("refresh_run_results"));
        QCOMPARE(link.calls.at(1).kind, QStringLiteral("signal"));
        QCOMPARE(link.calls.at(1).module, QStringLiteral("timing_plugin"));
        QCOMPARE(link.calls.at(1).event, QStringLiteral("refresh_run_results"));
        QCOMPARE(link.calls.at(0).payload, link.calls.at(1).payload);
        QCOMPARE(link.calls.at(2).event, QStringLiteral("run_updated"));
        const QJsonArray notices = link.calls.at(0).payload.value(QStringLiteral("lastPassings")).toArray();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).toObject().value(QStringLiteral("passType")).toString(), QStringLiteral("LAP"));
    }

    // Two karts, 102 behind 101 (so 101 is both the leader and the kart ahead): a whole-lap
    // difference overwrites the difference to the leader from one lap on, the gap to the kart
    // ahead only from more than one lap; at exactly one lap the gap keeps the time worked out at
    // 102's last passing unless the gaps are worked out again. Passings: seconds of 101's and
    // 102's finish-line crossings.
    void results_wholeLapThresholds_data()
    {
        QTest::addColumn<QList<int>>("leader");
        QTest::addColumn<QList<int>>("behind");
        QTest::addColumn<bool>("forceGaps");
        QTest::addColumn<qint64>("raceDiff");
        QTest::addColumn<qint64>("raceGap");
        // Both karts have one lap; 102 crosses at 62 s and 101 at 60 s, so both differences are
        // 2000 ms.
        QTest::newRow("same lap") << QList<int>{0, 60} << QList<int>{1, 62} << false << qint64(2000) << qint64(2000);
        // 101's crossing at 120 s puts it one lap up. The difference to the leader turns into -1,
        // while the gap stays at the 2000 ms worked out at 62 s.
        QTest::newRow("one lap, gaps kept") << QList<int>{0, 60, 120} << QList<int>{1, 62} << false << qint64(-1)
                                            << qint64(2000);
        QTest::newRow("one lap, gaps worked out") << QList<int>{0, 60, 120} << QList<int>{1, 62} << true << qint64(-1)
                                                  << qint64(-1);
        QTest::newRow("two laps, gaps kept") << QList<int>{0, 60, 120, 180} << QList<int>{1, 62} << false << qint64(-2)
                                             << qint64(-2);
    }
    void results_wholeLapThresholds()
    {
        QFETCH(QList<int>, leader);
        QFETCH(QList<int>, behind);
        QFETCH(bool, forceGaps);
        QFETCH(qint64, raceDiff);
        QFETCH(qint64, raceGap);
        VexoRun run;
        run.sortMode = 1;
        // 102's passings in between 101's: its own last one comes before 101's last.
        QList<QPair<int, int>> passings;
        for (int s : leader)
            passings.append({s, 101});
        for (int s : behind)
            passings.append({s, 102});
        // Pairs sort by second first, so the two karts' passings are merged into time order; the
        // kept gap depends on 102's last passing being fed before 101's last.
        std::sort(passings.begin(), passings.end());
        for (const auto &p : qAsConst(passings))
            pass(run, t0 + p.first * 1000, 0, p.second);
        // 101 crosses first in every row and takes -10000, so 102 is -10001.
        const QJsonObject row = rowOf(run.calculateResults(false, {}, forceGaps), -10001);
        QCOMPARE(row.value(QStringLiteral("racePos")).toInt(), 2);
        QCOMPARE(qint64(row.value(QStringLiteral("raceDiff")).toDouble()), raceDiff);
        QCOMPARE(qint64(row.value(QStringLiteral("raceGap")).toDouble()), raceGap);
    }

    void results_standingsGapsAndPenalties()
    {
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        run.sortMode = 1;
        // 101 does four laps, 102 three, 103 two: 103 is two laps behind the leader.
        for (int s : {0, 60, 120, 180, 240})
            pass(run, t0 + s * 1000, 0, 101);
        for (int s : {1, 62, 124, 186})
            pass(run, t0 + s * 1000, 0, 102);
        for (int s : {2, 64, 126})
            pass(run, t0 + s * 1000, 0, 103);
        // The karts were fed one after another and not in time order, so gaps from the feeding are
        // of no use here; the last argument has them worked out again from the complete run.
        QJsonObject res = run.calculateResults(true, {}, true);
        const QJsonObject leader = rowOf(res, -10000);
        const QJsonObject third = rowOf(res, -10002);
        QCOMPARE(leader.value(QStringLiteral("racePos")).toInt(), 1);
        // Whole laps are negative counts: 103 has two laps against the leader's four, giving -2,
        // and against 102's three, giving -1.
        QCOMPARE(third.value(QStringLiteral("raceDiff")).toInt(), -2);
        QCOMPARE(third.value(QStringLiteral("raceGap")).toInt(), -1);
        QCOMPARE(leader.value(QStringLiteral("laps")).toInt(), 4);
        QCOMPARE(leader.value(QStringLiteral("bestLapTime")).toInt(), 60000);
        QCOMPARE(res.value(QStringLiteral("totalBestLapTime")).toInt(), 60000);
        // One entry per passing, the opening crossings included: 5 + 4 + 3 = 12.
        QCOMPARE(res.value(QStringLiteral("lapsTail")).toArray().size(), 12);

        // Two places down from first is third. 102 then moves up to first, becomes the run's
        // leader and heads the results array, so the penalty changes the order and not just the
        // number shown.
        setPenalty(run.competitors.value(-10000), QStringLiteral("posPenalty"), 2);
        res = run.calculateResults(true);
        QCOMPARE(rowOf(res, -10000).value(QStringLiteral("racePos")).toInt(), 3);
        QCOMPARE(rowOf(res, -10001).value(QStringLiteral("racePos")).toInt(), 1);
        QCOMPARE(run.leader, run.competitors.value(-10001));
        QCOMPARE(res.value(QStringLiteral("results")).toArray().first().toObject().value(QStringLiteral("competitorId")).toInt(), -10001);
        // A value of 0 lifts the penalty, so the removals below start from the unpenalised order.
        setPenalty(run.competitors.value(-10000), QStringLiteral("posPenalty"), 0);

        // Only marked removed: listed last, never announced as gone.
        link.calls.clear();
        run.competitors.value(-10001)->removed = true;
        res = run.calculateResults(true);
        QCOMPARE(res.value(QStringLiteral("results")).toArray().last().toObject().value(QStringLiteral("deletedCompetitor")).toBool(), true);
        QVERIFY(link.named(QStringLiteral("remove_competitors_from_run")).isEmpty());

        // Taken out of the run: announced once.
        RunCompetitor *gone = run.competitors.value(-10002);
        run.removeCompetitorFromRun(-10002);
        delete gone;
        // Worked out twice on purpose: the first result announces the removed id, the second must
        // not repeat it.
        run.calculateResults(true);
        run.calculateResults(true);
        const auto removed = link.named(QStringLiteral("remove_competitors_from_run"));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().payload.value(QStringLiteral("removedList")).toArray(), QJsonArray{-10002});
        QCOMPARE(removed.first().module, QStringLiteral("timing_plugin"));
    }

    // The limit is 600 s of running time. Red from 100 s to 160 s stops the count for 60 s, so the
    // run ends at 660 s and not at 600 s.
    void finish_byTimeWithRedFlagPause()
    {
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        run.setFinishParams(QJsonObject{{"useAutoFinish", "TIME"}, {"autoFinishParam", 600}});
        QCOMPARE(run.finishType, int(VexoRun::FinishByTime));
        // The time left is measured against the clock, so the test moves a fixed one by hand
        // instead of waiting.
        LapvaneClock::setFixed(t0);
        pass(run, t0, RunLine::Green, 0, 0);
        pass(run, t0 + 5000, 0);
        pass(run, t0 + 100000, RunLine::Red, 0, 0);
        pass(run, t0 + 160000, RunLine::Green, 0, 0);
        // 590.2 s have been run here and 590.3 s at the next step. The shown value drops from 10
        // to 9 between 9.8 s and 9.7 s to go; rounding to the nearest second would give 10 both
        // times and cutting off would give 9 both times.
        LapvaneClock::setFixed(t0 + 650200); // 9.8 s to go
        QCOMPARE(run.runInfoJson(false).value(QStringLiteral("timeToGo")).toInt(), 10);
        LapvaneClock::setFixed(t0 + 650300); // 9.7 s to go
        QCOMPARE(run.runInfoJson(false).value(QStringLiteral("timeToGo")).toInt(), 9);
        QCOMPARE(run.state, int(VexoRun::Running));
        LapvaneClock::setFixed(t0 + 660000);
        // No passing comes in at the limit: asking for the current info is what ends the run, sets
        // the finish time and sends run_finished.
        const QJsonObject info = run.currentRunInfo();
        QCOMPARE(run.runFinishTs, t0 + 660000);
        QCOMPARE(run.state, int(VexoRun::FinishedState));
        QCOMPARE(info.value(QStringLiteral("runState")).toString(), QStringLiteral("finished"));
        QCOMPARE(info.value(QStringLiteral("timeToGo")).toInt(), 0);
        // In milliseconds and without the red pause: 660000 - 60000.
        QCOMPARE(info.value(QStringLiteral("timeElapsed")).toDouble(), 600000.0);
        QCOMPARE(info.value(QStringLiteral("flagStatus")).toInt(), 3);
        const auto finished = link.named(QStringLiteral("run_finished"));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().payload, (QJsonObject{{"fromArchive", false}}));
        QCOMPARE(run.timeFinishDone, 0);
        // A second build does not finish again.
        run.currentRunInfo();
        QCOMPARE(link.named(QStringLiteral("run_finished")).size(), 1);
    }

    // The first crossing opens lap 1, so the tenth lap is complete at the eleventh crossing, 600 s
    // after the first. The finish is put 1 ms before that crossing, which makes the crossing
    // itself the first after the finish: the tenth lap still counts and carries the FINISH mark.
    void finish_byLapsOneMsBeforeLeadersTenthLap()
    {
        VexoRun run;
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 10}});
        for (int lap = 0; lap <= 10; ++lap) {
            pass(run, t0 + lap * 60000, 0, 101);
            // 102 falls back one second a lap but always crosses before 101's next passing, so the
            // hits are fed in time order throughout.
            pass(run, t0 + lap * 61000 + 500, 0, 102);
        }
        QCOMPARE(run.state, int(VexoRun::FinishedState));
        QCOMPARE(run.runFinishTs, t0 + 600000 - 1);
        RunCompetitor *leader = run.competitors.value(-10000);
        const RunLap *tenth = leader->trackLaps.last();
        QCOMPARE(tenth->lapNum, 10);
        QVERIFY(tenth->hasFlag(RunLap::FINISH));
        QVERIFY(!tenth->has(RunLap::INVALID));
        QCOMPARE(leader->state(), int(RunCompetitor::Finished));
        QCOMPARE(run.runInfoJson(false).value(QStringLiteral("lapsToGo")).toInt(), 0);
    }

    void finish_byLapsWaitsWithoutAutoFinish()
    {
        VexoRun run;
        // With automatic finishing off, the limit of two laps is passed and the run goes on. Its
        // state stays NotStarted because no green flag was given.
        run.autoFinish = 0;
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 2}});
        for (int lap = 0; lap <= 3; ++lap)
            pass(run, t0 + lap * 60000, 0);
        QCOMPARE(run.state, int(VexoRun::NotStarted));
    }

    void finish_byTimeWithExtraLaps()
    {
        VexoRun run;
        run.setFinishParams(QJsonObject{{"useAutoFinish", "TIME"}, {"autoFinishParam", 150}});
        // When the time runs out the run does not end at once: the finish lap is the highest count
        // complete by then plus the extra laps.
        run.extraLaps = 1;
        pass(run, t0, RunLine::Green, 0, 0);
        for (int s : {10, 70, 130})
            pass(run, t0 + s * 1000, 0);
        pass(run, t0 + 140000, 0, 102);
        // Laps are complete at 70 s, 130 s and 190 s. This is the first hit after the limit, so
        // one call has to set the time limit, work out finish lap 3 and finish the run, in that
        // order.
        pass(run, t0 + 190000, 0); // crosses the limit: time-limit flag at +150 s
        QCOMPARE(run.runTimeIsOver, t0 + 150000);
        // Lap 2 was the highest count complete before the limit: one extra lap makes 3,
        // and this crossing completes it.
        QCOMPARE(run.finishLap, qint64(2 + 1));
        QCOMPARE(run.state, int(VexoRun::FinishedState));
        // As with a finish by laps, the finish goes 1 ms before the crossing that completes the
        // last lap.
        QCOMPARE(run.runFinishTs, t0 + 190000 - 1);
        QCOMPARE(run.runInfoJson(false).value(QStringLiteral("lapsToGo")).toInt(), 0);
    }

    void laps_flagLapPayloadAndJournal()
    {
        RecordingLink link;
        QString path;
        {
            VexoRun run;
            run.setPlugin(&link);
            path = run.journalWriter->journalFileName();
            pass(run, t0, 0);
            LapvaneClock::setFixed(t0 + 30000);
            // A time of -1 means now: the fixed clock stands at 30 s, and the journal line checked
            // at the end carries that time.
            run.insertFlag(-1, RunLine::Green, 0);
            const QJsonObject laps = link.lastSignal(QStringLiteral("run_updated"));
            QJsonObject green;
            // Flags travel in the same list as laps. They are told apart by lapCommand and belong
            // to no kart, hence competitor -1 and position 0.
            for (const QJsonValue &v : laps.value(QStringLiteral("laps")).toArray()) {
                if (v.toObject().value(QStringLiteral("lapCommand")).toInt() == -2)
                    green = v.toObject();
            }
            QCOMPARE(green.value(QStringLiteral("name")).toString(), QStringLiteral("Зеленый флаг"));
            QCOMPARE(green.value(QStringLiteral("competitorId")).toInt(), -1);
            QCOMPARE(green.value(QStringLiteral("lapPosition")).toInt(), 0);
            QVERIFY(green.value(QStringLiteral("lapFlags")).toArray().contains(QStringLiteral("GREEN")));
            run.insertFlag(t0 + 40000, RunLine::Red, 0);
            // Asking from 0 gives the full list, marked reloadAll: the passing, the green flag and
            // the red one.
            const QJsonObject full = run.lapsJson(0, false);
            QVERIFY(full.value(QStringLiteral("reloadAll")).toBool());
            QCOMPARE(full.value(QStringLiteral("laps")).toArray().size(), 3);
        }
        QVERIFY(journalText(path).contains(QStringLiteral("INSERTFLAG:%1,-4\r\n").arg(t0 + 40000)));
        QVERIFY(journalText(path).contains(QStringLiteral("INSERTFLAG:%1,-2\r\n").arg(t0 + 30000)));
    }

    void laps_replacedFinishIsReportedDeletedOnce()
    {
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        pass(run, t0, 0);
        run.finishRun(t0 + 1000);
        // Read again after the second finish has replaced this lap, so the run must keep a
        // replaced lap in memory and not free it at once.
        RunLap *first = run.finishFlagLap;
        run.finishRun(t0 + 2000);
        QVERIFY(run.finishFlagLap != first);
        QCOMPARE(run.runFinishTs, t0 + 2000);
        // The update sent by the second finish names the replaced lap. Sending it settles the
        // matter, so the next lapsJson() no longer lists it.
        const QJsonArray deleted = link.lastSignal(QStringLiteral("run_updated")).value(QStringLiteral("deletedLaps")).toArray();
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.first().toObject().value(QStringLiteral("lapId")).toInt(), first->lapId);
        QVERIFY(run.lapsJson(1, false).value(QStringLiteral("deletedLaps")).toArray().isEmpty());
        QCOMPARE(link.named(QStringLiteral("run_finished")).size(), 2);
        // Finishing again at the same time is announced again, a third time, but must not leave a
        // second finish flag among the laps.
        run.finishRun(t0 + 2000);
        QCOMPARE(link.named(QStringLiteral("run_finished")).size(), 3);
        int finishLaps = 0;
        for (const RunLap *l : qAsConst(run.laps))
            finishLaps += l->lapCommand == RunLine::Finish;
        QCOMPARE(finishLaps, 1);
    }

    // A passing must find a competitor by transponder even when someone else placed it, and
    // handing out a provisional id must step over ids already taken instead of replacing their
    // holder.
    void intake_kartFoundNowhereLeavesTheCompetitorUnderTheNextIdAlone()
    {
        QString path;
        {
            VexoRun run;
            path = run.journalWriter->journalFileName();
            // A competitor placed under the next provisional id by someone else.
            auto *placed = new RunCompetitor(3000, false, false);
            placed->competitorId = -10000;
            placed->transponderId = 500;
            // The competitor is built outside the run, so it has to be given the run's own lookup
            // tables before it goes in.
            placed->setMaps(nullptr, &run.presetCompetitors, &run.pilots, &run.teams);
            run.competitors.insert(-10000, placed);
            pass(run, t0, 0, 500);
            pass(run, t0 + 60000, 0, 500);
            // Both passings went to the placed competitor; had it not been found, a second one
            // would have been made for transponder 500.
            QCOMPARE(run.laps.size(), 2);
            run.calculateResults(true);
            pass(run, t0 + 70000, 0, 101); // a new transponder takes the next id nobody holds
            QCOMPARE(run.competitors.keys(), (QList<int>{-10001, -10000}));
            QCOMPARE(run.competitors.value(-10000)->transponderId, 500);
            QCOMPARE(run.competitors.value(-10001)->transponderId, 101);
            // A lap may have no competitor, but one it has must still be in the run; otherwise the
            // lap would point to a replaced one.
            for (const RunLap *l : qAsConst(run.laps))
                QVERIFY(!l->competitor || run.competitors.values().contains(l->competitor));
            QCOMPARE(run.laps.size(), 3);
            // The index by id has to hold as many laps as the list, so neither may keep an entry
            // that the other has dropped.
            QCOMPARE(run.lapsById.size(), 3);
            // Everything that walks the run's lists afterwards.
            pass(run, t0 + 120000, 0, 500);
            pass(run, t0 + 130000, 0, 101);
            run.rebuildLapPositions();
            run.calculateResults(true, {}, true);
            run.lapsJson(0, false);
            run.runInfoJson(true);
            run.finishRun(-1);
            // The crossings at 0, 60 and 120 s; the kart with the new transponder took none of
            // them.
            QCOMPARE(run.competitors.value(-10000)->trackLaps.size(), 3);
        }
        // Nobody was deleted to make room for the new id.
        QVERIFY(!journalText(path).contains(QStringLiteral("DELETINGCOMPETITOR")));
    }

    // With waitFirstPassing the green flag merely puts the run into Waiting. The intermediate line
    // S1 does not start it, the finish line does, and the start time is that crossing's 9 s and
    // not the flag's 0 s.
    void waitingRun_startsAtFirstPassingOnStartLane()
    {
        VexoRun run;
        run.waitFirstPassing = true;
        run.autoStartLane = 2; // finish line only
        pass(run, t0, RunLine::Green, 0, 0);
        QCOMPARE(run.state, int(VexoRun::Waiting));
        QCOMPARE(run.runStartTs, qint64(0));
        pass(run, t0 + 5000, RunLine::S1);
        QCOMPARE(run.state, int(VexoRun::Waiting));
        pass(run, t0 + 9000, RunLine::SF);
        QCOMPARE(run.state, int(VexoRun::Running));
        QCOMPARE(run.runStartTs, t0 + 9000);
        QCOMPARE(run.runInfoJson(false).value(QStringLiteral("runState")).toString(), QStringLiteral("running"));
    }

    void results_sectorAndTimeGapsAndRunningSectors()
    {
        VexoRun run;
        run.sortMode = 1;
        // 101 has already opened its next lap's first sector at 80 s, while 102's last passing is
        // the finish line at 61 s.
        for (auto [ms, line] : QList<QPair<int, int>>{{0, 0}, {20000, 1}, {40000, 2}, {60000, 0}, {80000, 1}})
            pass(run, t0 + ms, line, 101);
        for (auto [ms, line] : QList<QPair<int, int>>{{1000, 0}, {21000, 1}, {41000, 2}, {61000, 0}})
            pass(run, t0 + ms, line, 102);
        QJsonObject res = run.calculateResults(false, {}, true);
        QCOMPARE(run.sectorsPassedMax, 3);
        // One sector behind reads as -100000, which keeps it apart from whole laps such as -1 and
        // from times, which are positive.
        QCOMPARE(rowOf(res, -10001).value(QStringLiteral("raceGap")).toInt(), -100000);
        QCOMPARE(rowOf(res, -10001).value(QStringLiteral("racePos")).toInt(), 2);
        const QJsonObject leader = rowOf(res, -10000);
        QCOMPARE(leader.value(QStringLiteral("lastFixedSectors")).toArray(), (QJsonArray{20000, 20000, 20000}));
        // 101 has passed S1 again in its running lap, so the first sector is of that lap (80 - 60
        // s) and the other two are still of the lap before.
        QCOMPARE(leader.value(QStringLiteral("lastFixedActive")).toArray(), (QJsonArray{true, false, false}));
        QCOMPARE(leader.value(QStringLiteral("bestSectors")).toObject().value(QStringLiteral("S1")).toInt(), 20000);
        QCOMPARE(res.value(QStringLiteral("totalBestSectors")).toObject().size(), 3);
        // Level in sectors again, the karts are compared by time at the same line: 82 - 80 s gives
        // 2000 ms, to the leader and to the kart ahead alike.
        pass(run, t0 + 82000, 1, 102);
        res = run.calculateResults(false, {102}, false);
        QCOMPARE(rowOf(res, -10001).value(QStringLiteral("raceGap")).toInt(), 2000);
        QCOMPARE(rowOf(res, -10001).value(QStringLiteral("raceDiff")).toInt(), 2000);
        run.sortMode = 0;
        res = run.calculateResults(false);
        QVERIFY(!rowOf(res, -10000).contains(QStringLiteral("posChange")));
    }

    // The same passings give the same results however the decoder grouped them into calls: a
    // kart's gaps are worked out as the run stands right after its passing (a flag's, of every
    // kart, right after the flag), as if each passing came in a call of its own. Passings:
    // "<transponder> <line> <seconds>", transponder 0 for a flag.
    void gaps_sameForAnyGrouping_data()
    {
        QTest::addColumn<QStringList>("passings");
        QTest::addColumn<int>("transponder");
        QTest::addColumn<qint64>("raceGap");
        QTest::addColumn<qint64>("raceDiff");
        // Two karts over S1, S2 and the finish line, one second apart: a lap to learn the sectors.
        const QStringList lap{"101 0 0", "102 0 1", "101 1 20", "102 1 21", "101 2 40", "102 2 41",
                              "101 0 60", "102 0 61"};
        QTest::newRow("the kart ahead moves on to its next sector in the same call")
            << lap + QStringList{"101 1 80", "102 1 80.5", "101 2 100"} << 102 << qint64(500) << qint64(500);
        QTest::newRow("the leader moves on in the same call, the kart just ahead does not")
            << QStringList{"101 0 0", "102 0 1", "103 0 2", "101 1 20", "102 1 21", "103 1 22", "101 2 40",
                           "102 2 41", "103 2 42", "101 0 60", "102 0 61", "103 0 62", "101 1 80", "102 1 80.3",
                           "103 1 80.6", "101 2 100"}
            << 103 << qint64(300) << qint64(600);
        // 102 stops after its first lap; 101 gets a lap and a sector ahead of it (gaps -1 then),
        // then 103 passes 102: only a sector ahead of 102, which keeps -1.
        QTest::newRow("a whole-lap difference met in the middle of a call stays")
            << QStringList{"101 0 0", "102 0 1", "103 0 2", "101 1 20", "102 1 21", "103 1 22", "101 2 40",
                           "102 2 41", "103 2 42", "101 0 60", "102 0 61", "103 0 62", "101 1 80", "101 2 100",
                           "101 0 120", "101 1 140", "103 1 141"}
            << 102 << qint64(-1) << qint64(-1);
        // A yellow flag works every gap out: 102, a sector behind then, keeps that while 101
        // moves on.
        QTest::newRow("a flag in the middle of a call")
            << lap + QStringList{"101 1 80", QStringLiteral("0 %1 90").arg(RunLine::Yellow), "101 2 100"} << 102
            << qint64(-100000) << qint64(-100000);
    }
    // Feeds the passings one per call as the reference, checks it against the expected numbers,
    // then feeds them in larger calls and wants identical rows.
    void gaps_sameForAnyGrouping()
    {
        QFETCH(QStringList, passings);
        QFETCH(int, transponder);
        QFETCH(qint64, raceGap);
        QFETCH(qint64, raceDiff);
        // The same instant for every run, an hour after the start, so no value that depends on the
        // clock can make the rows differ.
        LapvaneClock::setFixed(t0 + 3600000);
        // Fed in calls of `size` passings (the last `size` passings in one call when tail).
        const auto fed = [&](VexoRun &run, int size, bool tail) {
            QList<RunHit> call;
            // With 11 passings, size 3 and tail, the first 8 go in one by one and the last 3
            // together.
            const int tailFrom = tail ? passings.size() - size : 0;
            for (int i = 0; i < passings.size(); ++i) {
                const QStringList f = passings.at(i).split(QLatin1Char(' '));
                const int tr = f.at(0).toInt();
                call.append(hitAt(t0 + qint64(f.at(2).toDouble() * 1000), f.at(1).toInt(), tr, tr ? 3000 : 0));
                // The last passing sends whatever has gathered, so a remainder smaller than the
                // size is not lost: 11 in calls of 3 go as 3, 3, 3 and 2.
                if ((tail && i < tailFrom) || (!tail && call.size() == size) || i == passings.size() - 1) {
                    run.processHits(call);
                    call.clear();
                }
            }
            return run.calculateResults(false).value(QStringLiteral("results")).toArray();
        };
        VexoRun single;
        single.sortMode = 1;
        const QJsonArray rows = fed(single, 1, false);
        QVERIFY(rows.size() >= 2);
        RunCompetitor *c = nullptr;
        for (RunCompetitor *x : qAsConst(single.competitors))
            c = x->transponderId == transponder ? x : c;
        // Stops here when no kart has the row's transponder, as c is dereferenced next.
        QVERIFY(c);
        // The reference is pinned to fixed numbers first; otherwise all groupings could agree on a
        // wrong gap.
        QCOMPARE(c->raceGap, raceGap);
        QCOMPARE(c->raceDiff, raceDiff);
        // The first size puts all passings into one call. The others cut calls at different
        // places, so the passing that matters falls at the start, middle or end of one.
        for (auto [size, tail] : QList<QPair<int, bool>>{{int(passings.size()), false}, {2, false}, {3, false},
                                                          {2, true}, {3, true}}) {
            VexoRun run;
            run.sortMode = 1;
            const QJsonArray other = fed(run, size, tail);
            // Whole rows are compared, not just the gaps, and the rows that differ are printed
            // before the test fails.
            if (other != rows) {
                for (int i = 0; i < rows.size(); ++i) {
                    if (other.at(i) != rows.at(i))
                        qWarning("row %d: one passing per call %s, calls of %d%s %s", i,
                                 QJsonDocument(rows.at(i).toObject()).toJson(QJsonDocument::Compact).constData(), size,
                                 tail ? " at the end" : "",
                                 QJsonDocument(other.at(i).toObject()).toJson(QJsonDocument::Compact).constData());
                }
                QFAIL(qPrintable(
                    QStringLiteral("calls of %1%2: other results").arg(size).arg(tail ? " at the end" : "")));
            }
        }
    }

    // Moving the finish flag by hand switches automatic finishing off, so that the run does not
    // set its own finish over the one chosen.
    void moveLap_movesFlagAndEndsAutoFinish()
    {
        VexoRun run;
        pass(run, t0, RunLine::Green, 0, 0);
        pass(run, t0 + 5000, 0);
        pass(run, t0 + 65000, 0);
        run.finishRun(t0 + 70000);
        QCOMPARE(run.autoFinish, 1);
        // Times go through JSON as doubles, which hold millisecond timestamps exactly.
        run.moveLap(QJsonObject{{"lapId", run.finishFlagLap->lapId}, {"newTimestamp", double(t0 + 60000)}});
        QCOMPARE(run.autoFinish, 0);
        QCOMPARE(run.runFinishTs, t0 + 60000);
        int finishLaps = 0;
        for (const RunLap *l : qAsConst(run.laps))
            finishLaps += l->lapCommand == RunLine::Finish;
        // The flag is moved and not copied: the old one at 70 s must be gone.
        QCOMPARE(finishLaps, 1);
        // With the finish at 60 s the crossing at 65 s is the first after it and so gets the mark;
        // while the finish stood at 70 s it came before.
        QVERIFY(run.competitors.first()->trackLaps.last()->hasFlag(RunLap::FINISH));
        // Without a lap id, or with an unknown one, nothing happens.
        const int count = run.laps.size();
        run.moveLap(QJsonObject{{"newTimestamp", double(t0)}});
        run.moveLap(QJsonObject{{"lapId", 999}, {"newTimestamp", double(t0)}});
        QCOMPARE(run.laps.size(), count);
    }

    void runInfo_notStartedAndFlags()
    {
        VexoRun run;
        run.runName = QStringLiteral("Заезд №1");
        QJsonObject info = run.runInfoJson(true);
        QCOMPARE(info.value(QStringLiteral("runState")).toString(), QStringLiteral("unknown"));
        // Without a limit the values are very large and not 0, since 0 is what a run reports when
        // nothing is left to go.
        QCOMPARE(info.value(QStringLiteral("timeToGo")).toInt(), 359999);
        QCOMPARE(info.value(QStringLiteral("lapsToGo")).toDouble(), 2147483647.0);
        QCOMPARE(info.value(QStringLiteral("finishType")).toString(), QStringLiteral("finishNone"));
        QCOMPARE(info.value(QStringLiteral("printParams")).toObject().value(QStringLiteral("_RUNNAME")).toString(), run.runName);
        // The session data comes only when asked for by the argument.
        QVERIFY(info.contains(QStringLiteral("sessionData")));
        QVERIFY(!run.runInfoJson(false).contains(QStringLiteral("sessionData")));
        // True for a run without competitors, so it does not by itself show that anybody has
        // driven; the first passing makes it false.
        QVERIFY(run.allCompetitorsFinished());
        QVERIFY(!run.hasPassings());
        pass(run, t0, 0);
        QCOMPARE(run.lastPassingTimestamp(), t0);
        QVERIFY(!run.allCompetitorsFinished());
    }

    // Batch mode stores the hits but builds no results, no lap list and no calls to the plug-in,
    // so its empty answers do not mean that the run is empty.
    void batch_returnsNothingAndEmitsNothing()
    {
        RecordingLink link;
        VexoRun run;
        run.setPlugin(&link);
        run.batch = true;
        QList<RunHit> list{hitAt(t0, 0), hitAt(t0 + 60000, 0)};
        QVERIFY(run.processHits(list).isEmpty());
        QVERIFY(link.calls.isEmpty());
        QVERIFY(run.lapsJson(0, true).isEmpty());
        run.batch = false;
        // Catches up on what batch mode skipped. Both passings are of the same kart, so one row is
        // right.
        run.rebuildAfterBatch();
        QCOMPARE(run.calculateResults(false).value(QStringLiteral("results")).toArray().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHitIntake)
#include "tst_hitintake.moc"
