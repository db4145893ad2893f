/*
 * Drives hits, laps and competitors with hand-made passings and checks the lap times, totals, pit
 * counters, names and pilot intervals that come out. Times are offsets from one base instant.
 * Passings reach a competitor either through addHit, which builds the laps itself, or as
 * ready-made flag laps through applyLap. The hit pool serves the whole test object, while the
 * clock is put back after each test. Flag laps are deleted by the test that made them, after the
 * competitor they were given to.
 */
#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "runcompetitor.h"
#include "runlap.h"

#include <QtTest>

// The lap record, the competitor's totals and the pilots' driving intervals.
class TestRunRecords : public QObject
{
    Q_OBJECT

private:
    HitPool pool;
    const qint64 t0 = baseTime();

    // Feeds finish-line passings (seconds after t0) to a competitor.
    void feed(RunCompetitor &c, const QList<int> &secs, int line = RunLine::SF, int *lapId = nullptr)
    {
        // The passings of one call share this id; without a caller's lapId it starts at 0 again on
        // the next call.
        int local = 0;
        int &id = lapId ? *lapId : local;
        // Widened before the multiplication, so that seconds become milliseconds in 64 bits.
        for (int s : secs)
            c.addHit(pool.make(t0 + qint64(s) * 1000, line, c.transponderId), id, t0, false);
    }
    // The caller owns the result. Tests that look up a team pass its key as id, so that
    // competitorId finds it in the map.
    static RunCompetitor *make(int transponder = 101, int id = -10000)
    {
        auto *c = new RunCompetitor(3000, false, false);
        c->transponderId = transponder;
        c->competitorId = id;
        return c;
    }
    // Wraps one flag passing in a lap that can go straight to applyLap; the caller deletes it.
    // Time comes from the hit. Only red and green get flag bits here, so for another code the
    // caller has to set them.
    static RunLap *flagLap(qint64 ts, int code, RunHit *h)
    {
        auto *l = new RunLap;
        l->lapCommand = code;
        h->laneId = code;
        l->addPassing(h);
        // Assigned after addPassing, so these bits stand whatever addPassing left in the field.
        l->intLapFlags = code == RunLine::Red ? RunLap::RED : (code == RunLine::Green ? RunLap::GREEN : 0);
        Q_UNUSED(ts);
        return l;
    }

private slots:
    // Qt Test runs this after each test and each data row, even a failed one, so a clock fixed in
    // one test can't leak into the next.
    void cleanup() { LapvaneClock::reset(); }

    void hit_countsLiveObjects()
    {
        // Compared with a starting count instead of 0, since the pool may already hold hits. The
        // copy has to be counted like the first object, and both are gone at the inner brace.
        const int before = RunHit::liveCount();
        {
            RunHit a;
            RunHit b(a);
            QCOMPARE(RunHit::liveCount(), before + 2);
        }
        QCOMPARE(RunHit::liveCount(), before);
    }

    // Mode 0 takes any line, yet a negative line or a hit with 0x100 set is turned away. An
    // unknown mode matches nothing rather than everything.
    void hit_laneModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("flagState");
        QTest::addColumn<bool>("matches");
        QTest::newRow("any line") << 0 << 3 << 0 << true;
        QTest::newRow("flag passing") << 0 << -2 << 0 << false;
        QTest::newRow("under warmup") << 0 << 0 << 0x100 << false;
        QTest::newRow("under red") << 2 << 0 << 0x800 << false;
        QTest::newRow("no pit lines: pit exit") << 1 << 4 << 0 << false;
        QTest::newRow("no pit lines: sector") << 1 << 1 << 0 << true;
        QTest::newRow("finish only: sector") << 2 << 1 << 0 << false;
        QTest::newRow("not pit entry: exit") << 3 << 4 << 0 << true;
        QTest::newRow("pit exit only") << 4 << 4 << 0 << true;
        QTest::newRow("unknown mode") << 9 << 0 << 0 << false;
    }
    void hit_laneModes()
    {
        QFETCH(int, mode);
        QFETCH(int, line);
        QFETCH(int, flagState);
        QFETCH(bool, matches);
        RunHit h;
        h.laneId = line;
        h.flagState = flagState;
        QCOMPARE(h.matchesLaneMode(mode), matches);
    }

    // Milliseconds per sector. With S2 missed its entry stays 0 and the time falls to the last
    // sector: 60000 - 20000 = 40000.
    void lap_sectors_data()
    {
        QTest::addColumn<bool>("withS2");
        QTest::addColumn<QList<int>>("times");
        QTest::newRow("S1 S2 SF") << true << QList<int>{20000, 15000, 25000};
        QTest::newRow("S2 missed") << false << QList<int>{20000, 0, 40000};
    }
    void lap_sectors()
    {
        QFETCH(bool, withS2);
        QFETCH(QList<int>, times);
        RunLap lap;
        // The number matters: lap_openingLapHasNoTime leaves it as constructed, and the same 60 s
        // between SF passings then give a lap time of 0.
        lap.lapNum = 1;
        lap.sectorsCount = 3;
        lap.addPassing(pool.make(t0, RunLine::SF));
        lap.addPassing(pool.make(t0 + 20000, RunLine::S1));
        if (withS2)
            lap.addPassing(pool.make(t0 + 35000, RunLine::S2));
        lap.addPassing(pool.make(t0 + 60000, RunLine::SF));
        QCOMPARE(lap.isComplete, 1);
        QCOMPARE(lap.lapTime, 60000);
        // Also 3 when S2 was missed: the closing SF passing ends the third sector whatever came
        // before it.
        QCOMPARE(lap.sectorsPassed, 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(lap.sectorEntries[k].time, times.at(k));
        QCOMPARE(lap.sectorEntries[2].line, 3);
        QCOMPARE(lap.lastSectorName, QStringLiteral("S3"));
        // 20000 + 15000 + 25000 or 20000 + 0 + 40000: a missed line loses no time from the sum.
        QCOMPARE(lap.sumSectors(), 60000);
    }

    // S2 straight after SF may just mean that S1 was missed, so the lap isn't marked yet; S1
    // coming after S2 settles it.
    void lap_reversedWhenS1FollowsS2()
    {
        RunLap lap;
        lap.lapNum = 1;
        lap.addPassing(pool.make(t0, RunLine::SF));
        lap.addPassing(pool.make(t0 + 10000, RunLine::S2));
        QCOMPARE(lap.isReversed, 0);
        lap.addPassing(pool.make(t0 + 20000, RunLine::S1));
        QCOMPARE(lap.isReversed, 1);
    }

    void lap_openingLapHasNoTime()
    {
        RunLap lap;
        lap.addPassing(pool.make(t0, RunLine::SF));
        lap.addPassing(pool.make(t0 + 60000, RunLine::SF));
        QCOMPARE(lap.isComplete, 1);
        QCOMPARE(lap.lapTime, 0);
        // A hit that the lap already holds and a null pointer are both refused with false.
        RunHit *dup = lap.hits.first();
        QVERIFY(!lap.addPassing(dup));
        QVERIFY(!lap.addPassing(nullptr));
    }

    // One SF passing puts the competitor on track but completes no timed lap. With no maps set,
    // the name falls back to the transponder number, while the start number stays empty.
    void competitor_loneFinishPassing()
    {
        std::unique_ptr<RunCompetitor> c(make());
        feed(*c, {0});
        QCOMPARE(c->state(), int(RunCompetitor::OnTrack));
        QCOMPARE(c->distance, 0);
        QCOMPARE(c->sumTime, 0);
        QVERIFY(!c->bestLap());
        QCOMPARE(c->name(-2), QStringLiteral("TR#101"));
        QCOMPARE(c->num(-1), QString());
    }

    // Laps end at 60, 120 and 180 s and bring 1000 each. Taking 30 s off 180 gives 150 s, inside
    // the third lap, so 3000 stays; 70 s gives 110 s, inside the second, so 2000; 190 s goes back
    // past the first passing.
    void competitor_totalTimePenaltySetsDistanceBack_data()
    {
        QTest::addColumn<qint64>("penalty");
        QTest::addColumn<int>("distance");
        QTest::newRow("none") << qint64(0) << 3000;
        QTest::newRow("30 s") << qint64(30000) << 3000;
        QTest::newRow("70 s") << qint64(70000) << 2000;
        QTest::newRow("190 s, before every lap end") << qint64(190000) << int(RunCompetitor::NoDistance);
    }
    void competitor_totalTimePenaltySetsDistanceBack()
    {
        QFETCH(qint64, penalty);
        QFETCH(int, distance);
        std::unique_ptr<RunCompetitor> c(make());
        feed(*c, {0, 60, 120, 180});
        QCOMPARE(c->rawDistance, 3000);
        QJsonObject p;
        p.insert(QStringLiteral("penaltyType"), QStringLiteral("totalTimePenalty"));
        p.insert(QStringLiteral("penaltyValue"), double(penalty));
        c->setPenalty(p);
        QCOMPARE(c->distance, distance);
        // The penalty moves distance only; rawDistance keeps what was driven.
        QCOMPARE(c->rawDistance, 3000);
        QCOMPARE(c->penaltyValue(QStringLiteral("totalTimePenalty")), penalty);
    }

    // Passings at 0, 60, 115 and 170 s make laps of 60, 55 and 55 s, which add up to 170 s.
    void competitor_countsBestAndSum()
    {
        std::unique_ptr<RunCompetitor> c(make());
        feed(*c, {0, 60, 115, 170});
        QCOMPARE(c->sumTime, 170000);
        // Three timed laps but four entries, as many as there were passings.
        QCOMPARE(c->countedLaps.size(), 4);
        QCOMPARE(c->bestLap()->lapTime, 55000);
        // Equal lap time: the lap that got there first stays best.
        QCOMPARE(c->bestLap()->lapNum, 2);
        QCOMPARE(c->state(), int(RunCompetitor::OnTrack));
    }

    void competitor_pitStopsAndPitTime()
    {
        std::unique_ptr<RunCompetitor> c(make());
        feed(*c, {0, 60});
        feed(*c, {70}, RunLine::PitIn);
        QCOMPARE(c->pitStops, 1);
        QCOMPARE(c->state(), int(RunCompetitor::InPit));
        // Pit time stays 0 until the exit passing; then it is 100 - 70 = 30 s.
        QCOMPARE(c->pitTime(), 0);
        feed(*c, {100}, RunLine::PitOut);
        QCOMPARE(c->state(), int(RunCompetitor::LeftPit));
        QCOMPARE(c->pitTime(), 30000);
        // Both pointers are taken before the removal changes the list. Taking out the entry lap
        // also takes back the stop and clears the exit lap's time, which has no entry left to be
        // measured from.
        RunLap *pitIn = c->pitLaps.first();
        RunLap *pitOut = c->pitLaps.last();
        c->removePitLap(pitIn, t0);
        QCOMPARE(c->pitStops, 0);
        QCOMPARE(pitOut->lapTime, 0);
    }

    void competitor_namesFromPresets()
    {
        QMap<int, RunCar> cars{{5, {5, 101, QStringLiteral("12"), QStringLiteral("Sodi RT8")}}};
        QMap<int, RunPresetCompetitor> presets;
        QMap<int, RunPilot> pilots;
        pilots.insert(70, {70, QStringLiteral("Анна"), QStringLiteral("7"), 3, -1, 0, {}, QStringLiteral("Юниоры")});
        QMap<int, RunTeam> teams{{7, {7, QStringLiteral("Ракета"), QStringLiteral("T7"), 101, 70}}};
        std::unique_ptr<RunCompetitor> c(make(101, 7));
        // setMaps gets addresses, so the maps are declared before the competitor and outlive it.
        c->setMaps(&cars, &presets, &pilots, &teams);
        c->pilotId = 70;
        QCOMPARE(c->num(-1), QStringLiteral("T7"));
        QCOMPARE(c->name(-2), QStringLiteral("Ракета - Анна"));
        // Until a car is set the number is the team's T7; from here the car's 12 wins.
        c->carId = 5;
        QCOMPARE(c->num(-1), QStringLiteral("12"));
        QCOMPARE(c->carModel(-1), QStringLiteral("Sodi RT8"));
        QCOMPARE(c->clientId(70), 3);
        QCOMPARE(c->teamName(), QStringLiteral("Ракета"));
        QCOMPARE(c->currentPilotId(), 70);
    }

    void competitor_afterFinishCompleteLapGivesFinished()
    {
        std::unique_ptr<RunCompetitor> c(make());
        feed(*c, {0, 60});
        RunLap *fin = flagLap(0, RunLine::Finish, pool.make(t0 + 61000, RunLine::Finish, -1));
        // flagLap sets no bits for this code, so they are added before the lap is applied.
        fin->intLapFlags = RunLap::FINISH;
        c->applyLap(fin, t0, false);
        // The first full lap after the flag at 61 s ends the run for this competitor; the later S1
        // passing must not put it back on track.
        feed(*c, {120});
        QCOMPARE(c->state(), int(RunCompetitor::Finished));
        feed(*c, {130}, RunLine::S1);
        QCOMPARE(c->state(), int(RunCompetitor::Finished));
        // The competitor goes first, so it never outlives a lap it was given.
        c.reset();
        delete fin;
    }

    void pilots_redFlagPauseShortensInterval()
    {
        const qint64 start = t0 - 600000; // 09:50
        std::unique_ptr<RunCompetitor> c(make());
        int id = 0;
        // feed hands t0 to addHit, but this run starts ten minutes earlier, so the passings go in
        // directly.
        c->addHit(pool.make(start + 60000, RunLine::SF), id, start, false);
        c->addHit(pool.make(start + 120000, RunLine::SF), id, start, false);
        RunLap *red = flagLap(t0, RunLine::Red, pool.make(t0, RunLine::Red, -1));          // 10:00:00
        RunLap *green = flagLap(t0 + 300000, RunLine::Green, pool.make(t0 + 300000, RunLine::Green, -1)); // 10:05:00
        c->applyLap(red, start, false);
        c->applyLap(green, start, false);
        c->addHit(pool.make(t0 + 360000, RunLine::SF), id, start, false);
        // The last interval is still open and ends at the present time, hence the fixed clock:
        // 09:50 to 10:10 is 1200000 ms, less 300000 ms between red and green, leaves 900000.
        LapvaneClock::setFixed(t0 + 600000); // 10:10
        c->computePilotIntervals(start);
        QCOMPARE(c->stints.intervals.size(), 1);
        const QJsonObject iv = c->stints.intervals.first().toObject();
        QCOMPARE(iv.value(QStringLiteral("intervalTime")).toInt(), int(t0 + 600000 - start) - 300000);
        QVERIFY(iv.value(QStringLiteral("isCurrent")).toBool());
        QCOMPARE(iv.value(QStringLiteral("startLap")).toInt(), 0);
        c.reset();
        delete red;
        delete green;
    }

    void pilots_pendingChangeTakesEffectAtNextPitEntry()
    {
        QMap<int, RunPresetCompetitor> presets;
        QMap<int, RunPilot> pilots;
        pilots.insert(70, {70, QStringLiteral("Анна"), {}, -1, -1, 0, {}, {}});
        pilots.insert(71, {71, QStringLiteral("Борис"), {}, -1, -1, 0, {}, {}});
        QMap<int, RunTeam> teams{{7, {7, QStringLiteral("Ракета"), {}, 101, 70}}};
        std::unique_ptr<RunCompetitor> c(make(101, 7));
        c->setMaps(nullptr, &presets, &pilots, &teams);
        c->pilotId = 70;
        // Later than the last passing at 190 s, so no passing lies in the future.
        LapvaneClock::setFixed(t0 + 200000);
        feed(*c, {0, 60});
        QJsonObject change{{QStringLiteral("pilotId"), 71}};
        // On track the change is only stored: the call returns false and the laps keep pilot 70.
        // The PitIn passing below applies it, empties the stored change and notes the new pilot on
        // the pit lap.
        QVERIFY(!c->applyPendingPilotChange(change, t0));
        QCOMPARE(c->pilotId, 70);
        QCOMPARE(c->trackLaps.last()->pilotId, 70);
        feed(*c, {70}, RunLine::PitIn);
        QCOMPARE(c->pilotId, 71);
        QVERIFY(c->pendingPilotChange.isEmpty());
        QCOMPARE(c->pitLaps.last()->changingPilotId, 71);
        feed(*c, {100}, RunLine::PitOut);
        feed(*c, {130, 190});
        QCOMPARE(c->trackLaps.last()->pilotId, 71);
        // One interval for each pilot; the second points back to the first through prevPilotId.
        QCOMPARE(c->stints.intervals.size(), 2);
        QCOMPARE(c->stints.intervals.last().toObject().value(QStringLiteral("pilotId")).toInt(), 71);
        QCOMPARE(c->stints.intervals.last().toObject().value(QStringLiteral("prevPilotId")).toInt(), 70);
        QCOMPARE(c->name(-2), QStringLiteral("Ракета - Борис"));
    }
};

// Runs on a QCoreApplication without a GUI. The moc include has to follow because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_runrecords.moc"
