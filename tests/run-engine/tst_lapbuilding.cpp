/*
 * Checks how a kart's passings become laps: a minimal lap time between finish passings, late
 * passings, pit laps, reversed driving, flags and restarts, and how the run files laps, hits and
 * track configurations. The lap tests drive a RunCompetitor directly through feed(), while the run
 * tests send single passings through VexoRun::processHits with pass(), flags included. Times are
 * milliseconds added to one shared base time, so the expected lap times can be read off the fed
 * offsets. Several tests feed the same passings out of order or evaluate the result again, because
 * laps must not depend on the order in which passings reach the kart. Tests with a _data function
 * run once for each of its rows, and the clock is reset after each run.
 */
#include "enginetestutil.h"
#include "lapvaneclock.h"
#include "runcompetitor.h"
#include "vexorun.h"

#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

// Lap building of a competitor, and the run object's collections and track configurations.
class TestLapBuilding : public QObject
{
    Q_OBJECT

private:
    // The pool is a member of the test object, so it outlives the karts and laps made inside the
    // test functions, which hold pointers to its hits.
    HitPool pool;
    const qint64 t0 = baseTime();

    // Feeds one passing of the kart's own transponder and hands back addHit's result: 1 for a
    // passing taken, 0 for one ignored. lapId is a reference to the caller's counter, which moves
    // on as laps are made, so one test must pass the same variable throughout.
    int feed(RunCompetitor &c, qint64 ms, int line, int &lapId)
    {
        return c.addHit(pool.make(t0 + ms, line, c.transponderId), lapId, t0, false);
    }
    // A kart with no run around it. The 3000 is the minimal lap time in milliseconds, which the
    // limits 2999 and 3000 in addHit_minimalLapTime depend on. The two switches say whether a pit
    // entry and a pit exit count as laps.
    static std::unique_ptr<RunCompetitor> make(bool pitIn = false, bool pitOut = false)
    {
        auto c = std::make_unique<RunCompetitor>(3000, pitIn, pitOut);
        c->transponderId = 101;
        c->competitorId = 1;
        return c;
    }
    // Sends one passing as a list of its own, so the run finishes its processing before the next
    // one comes. Flags go the same way, as passings of lines such as Green, Red and Finish. The
    // default transponder keeps a test on a single kart, which the run makes by itself.
    static void pass(VexoRun &run, qint64 ts, int line, int transponder = 101)
    {
        QList<RunHit> list{hitAt(ts, line, transponder)};
        run.processHits(list);
    }
    // Lap numbers in the order of the list, so a comparison checks the order of the laps along
    // with their numbering.
    static QList<int> trackNums(const RunCompetitor &c)
    {
        QList<int> out;
        for (const RunLap *l : c.trackLaps)
            out << l->lapNum;
        return out;
    }

private slots:
    // Qt Test calls this after each test function and each data row, so clock state held outside
    // the test object does not leak into the next one.
    void cleanup() { LapvaneClock::reset(); }

    // The place of the last lap at or before a time, in lists in time order, as a plain search
    // of the whole list finds it: the search steps out from the end first.
    void indexAtOrBefore_data()
    {
        QTest::addColumn<QList<int>>("times");
        QTest::newRow("empty") << QList<int>{};
        QTest::newRow("one lap") << QList<int>{50};
        QTest::newRow("apart") << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90};
        QTest::newRow("equal times inside and at the end") << QList<int>{10, 20, 20, 20, 30, 40, 40, 50, 50, 50, 50};
        QTest::newRow("all one time") << QList<int>{30, 30, 30, 30, 30, 30, 30};
        QList<int> long_;
        // Gives 3000 laps with times 0, 0, 0, 10, 10, 10 and so on up to 9990, long enough for a
        // search that steps out from the end to take many steps and land inside groups of equal
        // times.
        for (int i = 0; i < 3000; ++i)
            long_ << (i / 3) * 10;
        QTest::newRow("long, threes") << long_;
    }
    void indexAtOrBefore()
    {
        QFETCH(QList<int>, times);
        // Owns the laps; the list of raw pointers handed to the search only refers to them, so
        // this vector has to live as long as that list is used.
        std::vector<std::unique_ptr<RunLap>> owned;
        QList<RunLap *> laps;
        for (int t : times) {
            owned.push_back(std::make_unique<RunLap>());
            owned.back()->timestamp = t;
            // Each start lies 5 before its end, so a search by start and a search by end give
            // different places and a mix-up of the two fields shows.
            owned.back()->lapStartTimestamp = t - 5;
            laps << owned.back().get();
        }
        const int last = times.isEmpty() ? 0 : times.last();
        // Goes from one below the lowest possible time to one past the last, so the answers
        // "before all laps" (-1) and "the last lap" are both asked for. An empty list is asked for
        // -1, 0 and 1 and must give -1 each time.
        for (int ts = -1; ts <= last + 1; ++ts) {
            for (bool byStart : {false, true}) {
                // A lap's start is at or before ts exactly when its end, 5 later, is at or before
                // ts + 5, so one list of end times serves both searches.
                const int shift = byStart ? 5 : 0;
                // upper_bound finds the first time beyond the one asked for, and the lap before it
                // is the answer, so among equal times the last one wins. With 10, 20, 20, 20, 30
                // and ts 20 it points at index 4, and the result is 3.
                const int expected = int(std::upper_bound(times.cbegin(), times.cend(), ts + shift) - times.cbegin()) - 1;
                QCOMPARE(RunCompetitor::indexAtOrBefore(ts, laps, byStart), expected);
            }
        }
    }

    // gap: of the second passing after the first (negative: before it, reaching the kart late).
    // Fed late within the minimal lap time, it is taken and the first one left out of the laps,
    // as the two fed in time order give it.
    void addHit_minimalLapTime_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("line");
        // taken is what addHit returns for the second passing, held the number of hits the kart
        // keeps afterwards, and leftOut the number it has set aside.
        QTest::addColumn<int>("taken");
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("leftOut");
        // The limit itself is long enough: a gap of 2999 is refused and a gap of 3000 makes a lap.
        QTest::newRow("finish 2999 ms: ignored") << 2999 << int(RunLine::SF) << 0 << 1 << 0;
        QTest::newRow("finish 3000 ms: taken") << 3000 << int(RunLine::SF) << 1 << 2 << 0;
        QTest::newRow("sector 1000 ms after finish: other line") << 1000 << int(RunLine::S1) << 1 << 2 << 0;
        // The late passing at 7001 ms replaces the one at 10000 ms, so the kart still holds one
        // hit and the earlier-fed one moves to leftOutHits. Had both come in time order, the one
        // at 7001 would have stood as well.
        QTest::newRow("finish 2999 ms before, fed late: taken, the first left out") << -2999 << int(RunLine::SF) << 1 << 1 << 1;
        QTest::newRow("finish 3000 ms before, fed late: both taken") << -3000 << int(RunLine::SF) << 1 << 2 << 0;
        QTest::newRow("sector 1000 ms before finish, fed late: other line") << -1000 << int(RunLine::S1) << 1 << 2 << 0;
    }
    void addHit_minimalLapTime()
    {
        QFETCH(int, gap);
        QFETCH(int, line);
        QFETCH(int, taken);
        QFETCH(int, held);
        QFETCH(int, leftOut);
        auto c = make();
        int id = 0;
        QCOMPARE(feed(*c, 10000, RunLine::SF, id), 1);
        QCOMPARE(feed(*c, 10000 + gap, line, id), taken);
        QCOMPARE(c->hits.size(), held);
        QCOMPARE(c->leftOutHits.size(), leftOut);
        // The only lap must be rebuilt around the new passing: the hit left out is gone from it,
        // and its timestamp moves from 10000 to 7001 ms.
        if (leftOut) {
            QCOMPARE(c->leftOutHits.first()->timestamp, t0 + 10000);
            QCOMPARE(c->hits.first()->timestamp, t0 + 10000 + gap);
            QCOMPARE(c->trackLaps.size(), 1);
            QCOMPARE(c->trackLaps.first()->hits.size(), 1);
            QCOMPARE(c->trackLaps.first()->timestamp, t0 + 10000 + gap);
        }
    }

    // The first finish passing makes a lap numbered 0 that is complete at once and has no time, as
    // nothing came before it to measure from. It gives lap 1 its start.
    void addHit_firstPassingIsLapZeroThenTimedLaps()
    {
        auto c = make();
        int id = 0;
        feed(*c, 0, RunLine::SF, id);
        QCOMPARE(c->trackLaps.size(), 1);
        QCOMPARE(c->trackLaps.first()->lapNum, 0);
        QCOMPARE(c->trackLaps.first()->isComplete, 1);
        QCOMPARE(c->trackLaps.first()->lapTime, 0);
        feed(*c, 20000, RunLine::S1, id);
        feed(*c, 61000, RunLine::SF, id);
        QCOMPARE(c->trackLaps.size(), 2);
        const RunLap *l1 = c->trackLaps.last();
        QCOMPARE(l1->lapNum, 1);
        QCOMPARE(l1->lapTime, 61000);
        // The finish passing that ends one lap also opens the next, so lap 1 holds the passings at
        // 0, 20000 and 61000 ms.
        QCOMPARE(l1->hits.size(), 3);
        // Ids are handed out from the caller's counter, which began at 0: lap zero got 0, this lap
        // got 1, and the counter stands at 2 for the next one.
        QCOMPARE(l1->lapId, 1);
        QCOMPARE(id, 2);
    }

    void addHit_lateSectorJoinsClosedLap()
    {
        auto c = make();
        int id = 0;
        feed(*c, 0, RunLine::SF, id);
        feed(*c, 60000, RunLine::SF, id);
        feed(*c, 20000, RunLine::S1, id); // arrives late
        // The sector at 20000 ms falls inside the closed lap from 0 to 60000 ms, so it must be
        // sorted into that lap and fill its first sector without opening a new lap or changing the
        // lap time.
        QCOMPARE(c->trackLaps.size(), 2);
        QCOMPARE(c->trackLaps.last()->hits.size(), 3);
        QCOMPARE(c->trackLaps.last()->sectorEntries[0].time, 20000);
        QCOMPARE(c->trackLaps.last()->lapTime, 60000);
    }

    void addHit_lateFinishTakesLaterSectorIntoNewLap()
    {
        auto c = make();
        int id = 0;
        feed(*c, 0, RunLine::SF, id);
        feed(*c, 60000, RunLine::SF, id);
        feed(*c, 80000, RunLine::S1, id); // open lap 2
        feed(*c, 120000, RunLine::S2, id);
        // Splits the open lap 2, which held the passings at 60, 80 and 120 s. Lap 2 now closes at
        // 100 s with 40000 ms, and the sector at 120 s moves to a new open lap 3 that begins with
        // this finish passing.
        feed(*c, 100000, RunLine::SF, id); // a finish passing arriving after S2 but earlier
        QCOMPARE(trackNums(*c), (QList<int>{0, 1, 2, 3}));
        const RunLap *l2 = c->trackLaps.at(2);
        const RunLap *l3 = c->trackLaps.at(3);
        QCOMPARE(l2->lapTime, 40000);
        QCOMPARE(l2->isComplete, 1);
        QCOMPARE(l3->hits.first()->timestamp, t0 + 100000);
        QCOMPARE(l3->hits.last()->timestamp, t0 + 120000);
        QCOMPARE(l3->isComplete, 0);
    }

    void addHit_manualFinishBetweenLapsRenumbersLaterLaps()
    {
        auto c = make();
        int id = 0;
        for (int s : {0, 60, 120, 180, 240})
            feed(*c, s * 1000, RunLine::SF, id);
        QCOMPARE(trackNums(*c), (QList<int>{0, 1, 2, 3, 4}));
        // Kept as a pointer to show that the same lap object gets a new number: the lap from 120
        // to 180 s is number 3 now and number 4 once the passing at 90 s has split lap 2.
        RunLap *wasLap3 = c->trackLaps.at(3);
        feed(*c, 90000, RunLine::SF, id);
        QCOMPARE(trackNums(*c), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(wasLap3->lapNum, 4);
        // The lap from 60 to 120 s becomes two laps of 30 s, numbers 2 and 3, the second starting
        // at the passing put in.
        QCOMPARE(c->trackLaps.at(2)->lapTime, 30000);
        QCOMPARE(c->trackLaps.at(3)->lapTime, 30000);
        QCOMPARE(c->trackLaps.at(3)->hits.first()->timestamp, t0 + 90000);
        // A lap whose number alone has changed must still be listed as updated, or whoever reads
        // that list would keep the old number.
        QVERIFY(c->updatedLaps.contains(wasLap3));
        // Splitting a lap adds no time: 60 + 30 + 30 + 60 + 60 s is still 240 s. The distance
        // follows the number of timed laps, five of them giving 5000.
        QCOMPARE(c->sumTime, 240000);
        QCOMPARE(c->distance, 5000);
    }

    void addHit_pitLapsAndLapNumbers_data()
    {
        QTest::addColumn<bool>("pitIn");
        QTest::addColumn<bool>("pitOut");
        QTest::addColumn<bool>("withExit");
        QTest::addColumn<bool>("entryDeleted"); // at the end (it stays in the kart's list)
        // Numbers left in the kart's pit lap list after the edit, so a deleted entry has no place
        // here and such rows list just the exit.
        QTest::addColumn<QList<int>>("pitNums");
        QTest::addColumn<QList<int>>("nextNums"); // the two track laps after the stop
        // A pit lap that does not count carries the number of the lap still to come and uses none
        // up: entry and exit both show 2, and the next track lap is 2 as well.
        QTest::newRow("pit lines not laps") << false << false << true << false << QList<int>{2, 2} << QList<int>{2, 3};
        // Both pit laps count and use up a number each, 2 and 3, so the track goes on with 4.
        QTest::newRow("pit lines as laps") << true << true << true << false << QList<int>{2, 3} << QList<int>{4, 5};
        // A counted entry has a number of its own; the uncounted exit carries the coming one.
        QTest::newRow("pit entry as lap") << true << false << true << false << QList<int>{2, 3} << QList<int>{3, 4};
        QTest::newRow("pit entry as lap, no exit") << true << false << false << false << QList<int>{2} << QList<int>{3, 4};
        // The uncounted entry shows the coming number 2, and the counted exit then takes that same
        // 2 for itself, which moves the track on to 3.
        QTest::newRow("pit exit as lap") << false << true << true << false << QList<int>{2, 2} << QList<int>{3, 4};
        QTest::newRow("pit entry not a lap, no exit") << false << false << false << false << QList<int>{2} << QList<int>{2, 3};
        // A deleted entry counts no more, for the numbers of the pit laps and the renumbering alike.
        QTest::newRow("pit entry as lap, deleted") << true << false << true << true << QList<int>{2} << QList<int>{2, 3};
        QTest::newRow("pit lines as laps, entry deleted") << true << true << true << true << QList<int>{2} << QList<int>{3, 4};
        QTest::newRow("pit lines not laps, entry deleted") << false << false << true << true << QList<int>{2} << QList<int>{2, 3};
    }
    void addHit_pitLapsAndLapNumbers()
    {
        QFETCH(bool, pitIn);
        QFETCH(bool, pitOut);
        QFETCH(bool, withExit);
        QFETCH(bool, entryDeleted);
        QFETCH(QList<int>, pitNums);
        QFETCH(QList<int>, nextNums);
        auto c = make(pitIn, pitOut);
        int id = 0;
        feed(*c, 0, RunLine::SF, id);
        feed(*c, 60000, RunLine::SF, id);
        feed(*c, 70000, RunLine::PitIn, id);
        // Either lane is accepted here; the check is that a pit entry chooses one of the two.
        QVERIFY(c->pitLaneSelect == QLatin1String("A") || c->pitLaneSelect == QLatin1String("B"));
        if (withExit)
            feed(*c, 100000, RunLine::PitOut, id);
        feed(*c, 130000, RunLine::SF, id);
        feed(*c, 160000, RunLine::SF, id);
        // Fetched while the entry is still first in the list. The pointer stays usable after the
        // deletion because allLaps goes on holding the lap.
        RunLap *entry = c->pitLaps.first();
        // A pit lap is complete just when its line counts as a lap. That is what separates a lap
        // that uses up a number from one that merely shows the coming one.
        QCOMPARE(entry->isComplete, int(pitIn));
        if (entryDeleted) {
            c->deleteLap(entry, t0, false);
            // The kart is used here without a run, so the test sets the mark itself. It has to be
            // in place before renumberPitLaps, since the entry is still in allLaps and should no
            // longer count there.
            entry->intLapType |= RunLap::DELETED; // as the run marks it
            QVERIFY(c->allLaps.contains(entry));
            // As the next passing numbers the pit laps again.
            c->renumberPitLaps();
        }
        QList<int> pits;
        for (const RunLap *l : qAsConst(c->pitLaps))
            pits << l->lapNum;
        QCOMPARE(pits, pitNums);
        QCOMPARE(trackNums(*c).mid(2), nextNums);
        QCOMPARE(c->pitLaneSelect, QString());
        // The exit lap measures the stop, from the entry at 70 s to the exit at 100 s. Without an
        // exit, or once the entry is gone from the list, there is no second pit lap to look at.
        if (withExit && !entryDeleted)
            QCOMPARE(c->pitLaps.at(1)->lapTime, 30000);
        // The same passings renumbered from the first lap (as an edit before the stop does).
        c->renumberFrom(0, 0);
        pits.clear();
        for (const RunLap *l : qAsConst(c->pitLaps))
            pits << l->lapNum;
        QCOMPARE(pits, pitNums);
        QCOMPARE(trackNums(*c).mid(2), nextNums);
    }

    void addHit_reversedSectorsReverseCompetitor()
    {
        auto c = make();
        int id = 0;
        feed(*c, 0, RunLine::SF, id);
        feed(*c, 10000, RunLine::S4, id);
        feed(*c, 20000, RunLine::S3, id);
        feed(*c, 30000, RunLine::S2, id);
        feed(*c, 40000, RunLine::S1, id);
        feed(*c, 50000, RunLine::SF, id);
        // Sectors 4, 3, 2, 1 between two finish passings turn both the kart and the lap to
        // reversed. The lap still counts five sectors, four closed by the sector lines and the
        // last by the finish, and remains fit to be the best lap.
        QCOMPARE(c->isReversed, 1);
        QCOMPARE(c->trackLaps.last()->isReversed, 1);
        QCOMPARE(c->trackLaps.last()->sectorsPassed, 5);
        QCOMPARE(c->bestLap()->lapTime, 50000);
    }

    // A lap evaluated again (a flag's restart, the reversed switch, an edit) holds the same
    // sectors, also with the line passed inside it (another kart's passing, of laps taken
    // over): that passing closes no sector, only the lap's end closes its last one.
    void evaluate_sameSectorsEvaluatedAgain_data()
    {
        QTest::addColumn<QString>("lines"); // one passing every 10 s
        QTest::addColumn<int>("count"); // the lap's sectors given
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<int>("wantCount");
        QTest::addColumn<int>("wantPassed");
        QTest::newRow("lap past two sectors") << "SF S1 S2 SF" << 3 << false << 3 << 3;
        QTest::newRow("open lap past a sector") << "SF S1" << 3 << false << 3 << 1;
        // The finish at 10 s lies between S1 and S2 and closes nothing. S1, S2 and the last finish
        // close the three sectors.
        QTest::newRow("line passed between the sectors") << "S1 SF S2 SF" << 3 << false << 3 << 3;
        // Neither the finish at 30 s nor the second S2 adds a sector, so three are passed although
        // six passings are held.
        QTest::newRow("line passed after the sectors") << "SF S1 S2 SF S2 SF" << 3 << false << 3 << 3;
        // The lap has no finish passing at its end, so only S1 and S2 close a sector and two are
        // passed.
        QTest::newRow("line passed inside an open lap") << "SF S1 SF S2" << 3 << false << 3 << 2;
        QTest::newRow("line passed inside a reversed lap") << "SF S2 SF S1 SF" << 3 << true << 3 << 3;
        // The given count is a lower start, not a limit: four sector lines and the finish raise it
        // from 3 to 5. The later rounds then begin with 5 and must stay there.
        QTest::newRow("lap past four sectors, given fewer") << "SF S1 S2 S3 S4 SF" << 3 << false << 5 << 5;
    }
    void evaluate_sameSectorsEvaluatedAgain()
    {
        QFETCH(QString, lines);
        QFETCH(int, count);
        QFETCH(bool, reversed);
        QFETCH(int, wantCount);
        QFETCH(int, wantPassed);
        const QHash<QString, int> ids{{"SF", RunLine::SF}, {"S1", RunLine::S1}, {"S2", RunLine::S2},
                                      {"S3", RunLine::S3}, {"S4", RunLine::S4}};
        RunLap lap;
        lap.lapNum = 3;
        lap.sectorsCount = count;
        lap.isReversed = reversed;
        const QStringList names = lines.split(QLatin1Char(' '));
        for (int i = 0; i < names.size(); ++i)
            lap.hits.append(pool.make(t0 + 10000 * i, ids.value(names.at(i))));
        QList<qint64> first;
        // Evaluates the same lap object three times, so the second and third round start from the
        // sectors and count left by the one before. The first round's entries serve as the
        // measure, flattened to numbers so that one comparison covers pass time, line and sector
        // time.
        for (int round = 0; round < 3; ++round) {
            lap.evaluate(nullptr);
            QCOMPARE(lap.sectorsCount, wantCount);
            QCOMPARE(lap.sectorsPassed, wantPassed);
            QList<qint64> entries;
            for (const RunSectorEntry &e : lap.sectorEntries)
                entries << e.passTimestamp << e.line << e.time;
            if (round == 0)
                first = entries;
            QCOMPARE(entries, first);
        }
    }

    void run_finishFlagInvalidatesSecondLapAfterIt()
    {
        VexoRun run;
        pass(run, t0, RunLine::SF);
        pass(run, t0 + 60000, RunLine::SF);
        // The flag at 90 s falls inside lap 2. The kart ends that lap at 120 s, which is its
        // finish, and the lap ended at 180 s is one too many.
        pass(run, t0 + 90000, RunLine::Finish);
        QCOMPARE(run.state, int(VexoRun::FinishedState));
        pass(run, t0 + 120000, RunLine::SF);
        pass(run, t0 + 180000, RunLine::SF);
        RunCompetitor *c = run.competitors.first();
        const RunLap *first = c->trackLaps.at(2);
        const RunLap *second = c->trackLaps.at(3);
        QVERIFY(first->hasFlag(RunLap::FINISH));
        QVERIFY(!first->has(RunLap::INVALID));
        QVERIFY(second->has(RunLap::INVALID));
        QCOMPARE(c->state(), int(RunCompetitor::Finished));
        // The invalid lap stays in trackLaps but not among the counted laps, so the last counted
        // one is the lap that took the finish flag.
        QCOMPARE(c->countedLaps.last(), first);
    }

    void run_restartAfterRedFlagNumbersFromLastLapBeforeIt()
    {
        VexoRun run;
        // A green flag before any kart has passed starts the run, and its time becomes the start
        // of the run.
        pass(run, t0 - 1000, RunLine::Green);
        QCOMPARE(run.state, int(VexoRun::Running));
        QCOMPARE(run.runStartTs, t0 - 1000);
        pass(run, t0, RunLine::SF);
        pass(run, t0 + 60000, RunLine::SF);
        pass(run, t0 + 120000, RunLine::SF);
        pass(run, t0 + 130000, RunLine::Red);
        pass(run, t0 + 180000, RunLine::SF);
        pass(run, t0 + 200000, RunLine::Green);
        pass(run, t0 + 240000, RunLine::SF);
        RunCompetitor *c = run.competitors.first();
        // The lap from 120 to 180 s ends while the red flag of 130 s is out. It keeps its place in
        // trackLaps and is left out of the counted laps.
        const RunLap *underRed = c->trackLaps.at(3);
        QVERIFY(underRed->hasFlag(RunLap::RED));
        QVERIFY(!c->countedLaps.contains(const_cast<RunLap *>(underRed)));
        const RunLap *opening = c->trackLaps.last();
        // The first passing after the restart opens the timing anew, much like lap zero: one hit
        // and no lap time. It takes number 2 from the last lap before the red flag, so the next
        // full lap is number 3.
        QCOMPARE(opening->lapNum, 2);
        QCOMPARE(opening->lapTime, 0);
        QCOMPARE(opening->hits.size(), 1);
        // Number 2 now occurs twice, before the red flag and at the restart; the offset is what
        // sets the second one's key apart.
        QCOMPARE(opening->keyOffset, RunLap::RestartKeyStep);
        pass(run, t0 + 300000, RunLine::SF);
        QCOMPARE(c->trackLaps.last()->lapNum, 3);
        QCOMPARE(c->trackLaps.last()->lapTime, 60000);
        // Red at 130 s to green at 200 s makes a pause of 70 s.
        QCOMPARE(run.pausedTime(), 70000);
        // Laps 1 and 2 before the flag and lap 3 after it give 60 s each. The lap under red and
        // the opening lap without a time add nothing.
        QCOMPARE(c->sumTime, 180000);
    }

    // Numbers of a kart's real laps in time order, a pit lap marked by a "P" in its own list.
    void run_pitLapAsLapAroundRestart_data()
    {
        QTest::addColumn<bool>("pitIn");
        QTest::addColumn<bool>("pitOut");
        QTest::addColumn<int>("entry"); // ms after the first passing
        QTest::addColumn<int>("exit"); // -1: none
        QTest::addColumn<QList<int>>("trackLapNums");
        QTest::addColumn<QList<int>>("pitNums");
        // Laps at 0, 60 and 120 s, red at 130 s, green at 200 s, the restart's opening lap at 240 s, then 300, 360, 420 s.
        QTest::newRow("entry as lap before the red, exit") << true << false << 125000 << 128000
                                                           << QList<int>{0, 1, 2, 3, 4, 5, 6} << QList<int>{3, 4};
        QTest::newRow("entry as lap before the red, no exit") << true << false << 125000 << -1
                                                              << QList<int>{0, 1, 2, 3, 4, 5, 6} << QList<int>{3};
        // The opening lap repeats 2, the lap at 300 s is 3, and the counted entry at 320 s takes
        // 4. The track therefore goes from 3 to 5, with 4 found in the pit laps.
        QTest::newRow("entry as lap after the restart, exit") << true << false << 320000 << 330000
                                                              << QList<int>{0, 1, 2, 2, 3, 5, 6} << QList<int>{4, 5};
        QTest::newRow("entry as lap after the restart, no exit") << true << false << 320000 << -1
                                                                 << QList<int>{0, 1, 2, 2, 3, 5, 6} << QList<int>{4};
        // Under red a pit lap counts no more than a track lap: it leaves the pit laps too.
        QTest::newRow("entry as lap under red") << true << false << 150000 << 160000
                                                << QList<int>{0, 1, 2, 2, 3, 4, 5} << QList<int>{};
        QTest::newRow("exit as lap under red") << false << true << 150000 << 160000
                                               << QList<int>{0, 1, 2, 2, 3, 4, 5} << QList<int>{};
        // The entry at 320 s shows the coming number 4 without using it, the counted exit takes
        // it, and the next track lap is 5.
        QTest::newRow("exit as lap after the restart") << false << true << 320000 << 330000
                                                       << QList<int>{0, 1, 2, 2, 3, 5, 6} << QList<int>{4, 4};
        QTest::newRow("pit lines not laps, before the red") << false << false << 125000 << 128000
                                                            << QList<int>{0, 1, 2, 2, 3, 4, 5} << QList<int>{3, 3};
        QTest::newRow("pit lines not laps, after the restart") << false << false << 320000 << 330000
                                                               << QList<int>{0, 1, 2, 2, 3, 4, 5} << QList<int>{4, 4};
    }
    void run_pitLapAsLapAroundRestart()
    {
        QFETCH(bool, pitIn);
        QFETCH(bool, pitOut);
        QFETCH(int, entry);
        QFETCH(int, exit);
        QFETCH(QList<int>, trackLapNums);
        QFETCH(QList<int>, pitNums);
        QList<QPair<qint64, int>> passings;
        // No finish passing lies between 130 and 200 s, so a lap under red in this test can only
        // be a pit lap.
        for (int ms : {0, 60000, 120000, 240000, 300000, 360000, 420000})
            passings.append({t0 + ms, RunLine::SF});
        passings.append({t0 + entry, RunLine::PitIn});
        if (exit >= 0)
            passings.append({t0 + exit, RunLine::PitOut});
        const QList<QPair<qint64, int>> flags{{t0 + 130000, RunLine::Red}, {t0 + 200000, RunLine::Green}};
        // In time, and with the red and green put in after every passing (the restart renumbers).
        for (bool flagsLast : {false, true}) {
            VexoRun run;
            run.pitInAsLap = pitIn;
            run.pitOutAsLap = pitOut;
            pass(run, t0 - 1000, RunLine::Green);
            QList<QPair<qint64, int>> all = passings;
            if (!flagsLast)
                all += flags;
            // Pairs compare by time first, and no two passings or flags of a row share a time, so
            // the order is settled by time alone.
            std::sort(all.begin(), all.end());
            for (const auto &p : qAsConst(all))
                pass(run, p.first, p.second);
            for (const auto &f : flags) {
                if (flagsLast)
                    run.insertFlag(f.first, f.second, 0);
            }
            const RunCompetitor *c = run.competitors.first();
            QList<int> pits;
            for (const RunLap *l : c->pitLaps)
                pits << l->lapNum;
            const auto text = [](const QList<int> &nums) {
                QStringList out;
                for (int n : nums)
                    out << QString::number(n);
                return out.join(QLatin1Char(' '));
            };
            const QString how = flagsLast ? QStringLiteral("flags put in last") : QStringLiteral("in time");
            // A pit lap counted as a lap under red keeps the number it got in time, from the laps
            // before it, and holds that key unless a newer lap shows it.
            for (const RunLap *l : c->allLaps) {
                if (!l->isPit() || !l->isComplete || !l->hasFlag(RunLap::RED))
                    continue;
                // Works out the expected number from the laps standing before this one in allLaps:
                // one more than a complete lap, the same as an incomplete one, which already shows
                // the coming number. For an entry at 150 s the last lap before it is number 2,
                // complete, so 3 is expected.
                int before = -1;
                for (const RunLap *p : c->allLaps) {
                    if (p == l)
                        break;
                    if (p->isReal())
                        before = p->lapNum + (p->isComplete ? 1 : 0);
                }
                QVERIFY2(l->lapNum == before, qPrintable(how + QStringLiteral(": pit lap under red numbered %1, %2 from the laps before it").arg(l->lapNum).arg(before)));
                const auto e = c->findPosition(l->endKey());
                // The key must lead to an entry in positions. That entry may belong to another lap
                // only if that lap is later, as the numbers used under red are given out again
                // after the restart.
                QVERIFY2(e != c->positions.constEnd() && (e->lap == l || e->lap->timestamp > l->timestamp),
                         qPrintable(how + QStringLiteral(": key %1 of a pit lap under red").arg(l->endKey())));
            }
            QVERIFY2(trackNums(*c) == trackLapNums, qPrintable(how + QStringLiteral(": track laps ") + text(trackNums(*c))));
            QVERIFY2(pits == pitNums, qPrintable(how + QStringLiteral(": pit laps ") + text(pits)));
            // No two counted laps share a number, nor go back (but the restart's opening lap, which has no time).
            for (int k = 1; k < c->countedLaps.size(); ++k) {
                const RunLap *l = c->countedLaps.at(k);
                const int before = c->countedLaps.at(k - 1)->lapNum;
                QVERIFY2(l->lapNum > before || (l->lapNum == before && l->isTrack() && l->lapTime == 0), qPrintable(how));
            }
        }
    }

    void trackConfig_detection_data()
    {
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<int>("config");
        QTest::newRow("lines 0 1 2") << QList<int>{0, 1, 2, 0} << 1;
        QTest::newRow("lines 0 1 5") << QList<int>{0, 1, 5, 0} << 2;
        QTest::newRow("two names only") << QList<int>{0, 1} << -1;
        QTest::newRow("pit lines ignored") << QList<int>{0, 3, 4, 1, 5, 0} << 2;
    }
    void trackConfig_detection()
    {
        QFETCH(QList<int>, lines);
        QFETCH(int, config);
        VexoRun run;
        QJsonArray configs;
        configs.append(QJsonObject{{"id", 1}, {"name", "Long"}, {"config", "+SF +S1 +S2"}});
        configs.append(QJsonObject{{"id", 2}, {"name", "Short"}, {"config", "+SF  +S1 -S2"}});
        configs.append(QJsonObject{{"id", 3}, {"name", "Back"}, {"config", "+SF +S1 +S2"}, {"isReversed", true}});
        run.setTrackConfigs(configs);
        QCOMPARE(run.trackConfigs.at(1).config, (QStringList{"+SF", "+S1", "-S2"}));
        RunLap lap;
        lap.lapNum = 1;
        for (int i = 0; i < lines.size(); ++i)
            lap.hits.append(pool.make(t0 + i * 10000, lines.at(i)));
        QCOMPARE(run.detectTrackConfig(&lap), config != -1);
        QCOMPARE(run.trackConfigId, config);
        if (config == 2)
            QCOMPARE(run.trackConfigName, QStringLiteral("Short"));
    }

    void trackConfig_fromLivePassingsAndRequests()
    {
        VexoRun run;
        QJsonArray configs;
        configs.append(QJsonObject{{"id", 1}, {"name", "Long"}, {"config", "+SF +S1 +S2"}});
        configs.append(QJsonObject{{"id", 2}, {"name", "Short"}, {"config", "+SF +S1 -S2"}});
        run.setTrackConfigs(configs);
        // Until a lap has shown the real track, the requested id is taken as it comes, even though
        // 7 is not among the configurations set above.
        run.setFinishParams(QJsonObject{{"trackConfigId", 7}});
        QCOMPARE(run.trackConfigId, 7);
        pass(run, t0, RunLine::SF);
        pass(run, t0 + 20000, RunLine::S1);
        pass(run, t0 + 40000, RunLine::S2);
        pass(run, t0 + 60000, RunLine::SF);
        // One full lap over SF, S1 and S2 fits the first configuration, and what was driven
        // replaces what was requested.
        QCOMPARE(run.trackConfigId, 1);
        QVERIFY(run.trackConfigDetected);
        run.setFinishParams(QJsonObject{{"trackConfigId", 2}});
        // After detection a request is only remembered; the id in use stays with the detected one.
        QCOMPARE(run.requestedTrackConfigId, 2);
        QCOMPARE(run.trackConfigId, 1);
        run.setTrackConfigs(QJsonArray());
        // With the list emptied, the id falls back to -1, and neither the detected id nor the
        // remembered request takes its place.
        QCOMPARE(run.trackConfigId, -1);
    }

    void run_collections()
    {
        VexoRun run;
        for (qint64 ts : {100, 200, 300}) {
            auto *h = new RunHit;
            h->timestamp = t0 + ts;
            run.hits.append(h);
        }
        // The result is the index of the last hit before the given time, so the new hit goes right
        // behind it and -1 means the very front. For 250 that is the hit at 200, index 1.
        QCOMPARE(run.hitInsertIndex(t0 + 50), -1);
        QCOMPARE(run.hitInsertIndex(t0 + 250), 1);
        QCOMPARE(run.hitInsertIndex(t0 + 400), 2);
        QCOMPARE(run.hitInsertIndex(t0 + 200), 0); // an equal time goes before the one met

        auto *a = new RunLap;
        a->lapId = 5;
        a->timestamp = t0 + 10;
        run.insertLap(a);
        // Moves the counter ahead of the ids in use. The second lap comes with id 5, which is
        // taken, so it is given 9 and the counter goes on to 10; the lap filed first keeps its id.
        run.nextLapId = 9;
        auto *b = new RunLap;
        b->lapId = 5;
        b->timestamp = t0 + 5;
        run.insertLap(b);
        QCOMPARE(a->lapId, 5);
        QCOMPARE(b->lapId, 9);
        QCOMPARE(run.nextLapId, 10);
        // Laps are filed by time whatever their ids: the lap at 5 goes before the one at 10, and
        // the index kept in the later lap has to follow to 1.
        QCOMPARE(run.laps.first(), b);
        QCOMPARE(a->runIndex, 1);
        int idx = -2;
        QCOMPARE(run.findLapById(9, &idx), b);
        // This index counts in id order, not time order: id 9 stands second after id 5, although
        // its lap is first in laps.
        QCOMPARE(idx, 1);
        QVERIFY(!run.findLapById(6));

        // In a batch, marking a lap just lowers the first changed index, here from 2 to the lap's
        // own 1. The lap is not listed or marked by itself.
        run.batch = true;
        run.firstChangedLap = 2;
        run.markLapUpdated(a);
        QCOMPARE(run.firstChangedLap, 1);
        QVERIFY(run.updatedLaps.isEmpty());
        QCOMPARE(a->markUpdated, 0);
        run.batch = false;
        run.markLapUpdated(a);
        // A lap already listed as updated is not listed for a refresh as well.
        run.markLapRefresh(a);
        QCOMPARE(run.updatedLaps, (QList<RunLap *>{a}));
        QVERIFY(run.refreshLaps.isEmpty());
        run.clearLapMarks();
        QCOMPARE(a->markUpdated, 0);
    }

    // What the ranking keeps of a lap's red and warm-up bits holds while the counter stands: a
    // lap made or gone with those bits moves it too (a new lap may take a freed lap's address).
    void lapBits_countLapsMadeOrGoneWithCountingBits()
    {
        const quint64 start = lapCountingChanges();
        { RunLap plain; }
        QCOMPARE(lapCountingChanges(), start);
        auto *red = new RunLap;
        red->intLapFlags = RunLap::RED;
        QCOMPARE(lapCountingChanges(), start + 1);
        red->intLapFlags |= RunLap::YELLOW; // not a counting bit
        QCOMPARE(lapCountingChanges(), start + 1);
        {
            // auto keeps the type of the flag word, so this copy is itself a holder of the red bit
            // and counts when made and again when it goes. Copying into a plain int would not move
            // the counter.
            const auto copy = red->intLapFlags; // bits copied with the lap's word
            QCOMPARE(lapCountingChanges(), start + 2);
        }
        QCOMPARE(lapCountingChanges(), start + 3);
        delete red;
        QCOMPARE(lapCountingChanges(), start + 4);
    }

    // Ids as a run leaves them: numbered as laps come, with holes where laps were deleted.
    void run_findLapById_data()
    {
        QTest::addColumn<QVector<int>>("ids");
        QTest::newRow("none") << QVector<int>{};
        QTest::newRow("one") << QVector<int>{7};
        QTest::newRow("dense") << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("holes in the middle") << QVector<int>{1, 2, 4, 5, 9, 10, 11, 12};
        QTest::newRow("holes at the start") << QVector<int>{5, 6, 7, 8, 9};
        QTest::newRow("a hole before the newest") << QVector<int>{1, 2, 3, 4, 8};
        QTest::newRow("wide gaps") << QVector<int>{3, 100, 101, 1000, 1001, 1002};
    }
    void run_findLapById()
    {
        QFETCH(QVector<int>, ids);
        VexoRun run;
        for (int id : ids) {
            auto *l = new RunLap;
            l->lapId = id;
            // Filled directly, past insertLap, so the ids stay exactly as the row gives them. They
            // have to be in rising order, as the search relies on it.
            run.lapsById.append(l);
        }
        const int top = ids.isEmpty() ? 5 : ids.last() + 3;
        // Asks for ids below the first, in the holes and up to three past the last. indexOf gives
        // -1 for an id not there, which is also the index the search must report along with a null
        // lap.
        for (int id = -1; id <= top; ++id) {
            const int at = int(ids.indexOf(id));
            int idx = -2;
            RunLap *found = run.findLapById(id, &idx);
            QCOMPARE(idx, at);
            QCOMPARE(found, at >= 0 ? run.lapsById.at(at) : nullptr);
            // Where a new lap of that id would go: after every lap of a lower or equal id.
            const int before = int(std::count_if(ids.cbegin(), ids.cend(), [id](int k) { return k <= id; }));
            QCOMPARE(run.lapIdIndex(id), before - 1);
        }
    }

    void run_findCompetitor()
    {
        VexoRun run;
        // Car 8 carries transponder 555, the same as the kart below, whose own car id is 4. That
        // leaves the car list as the only link between car 8 and the kart.
        QMap<int, RunCar> cars{{8, {8, 555, "8", "Kart"}}};
        run.setCarsList(&cars);
        auto *c = new RunCompetitor(3000, false, false);
        c->competitorId = 3;
        c->transponderId = 555;
        c->carId = 4;
        run.competitors.insert(3, c);
        int kind = -9;
        // kind tells which way led to the kart: 0 its competitor id, 1 its car id, 2 its
        // transponder, 3 the transponder that the car list gives for the car asked for. Each call
        // below leaves just one of these ways open.
        QCOMPARE(run.findCompetitor(3, -1, -1, &kind), c);
        QCOMPARE(kind, 0);
        QCOMPARE(run.findCompetitor(1, 4, -1, &kind), c);
        QCOMPARE(kind, 1);
        QCOMPARE(run.findCompetitor(1, 99, 555, &kind), c);
        QCOMPARE(kind, 2);
        QCOMPARE(run.findCompetitor(1, 8, -1, &kind), c);
        QCOMPARE(kind, 3);
        QVERIFY(!run.findCompetitor(1, -1, 7));
    }

    void run_releasesEverything()
    {
        // Counts are compared with those at the start, not with zero, because hits of the test
        // object's own pool may be alive from earlier tests.
        const int hits = RunHit::liveCount();
        const int laps = RunLap::liveCount();
        const int comps = RunCompetitor::liveCount();
        const int runs = VexoRun::liveCount();
        {
            // The inner block ends the run's life before the counts are taken again. Two karts, a
            // green flag after the first passing and a finish flag given twice put hits, laps and
            // flags of several kinds in its hands first.
            VexoRun run;
            QCOMPARE(VexoRun::liveCount(), runs + 1);
            pass(run, t0, RunLine::SF);
            pass(run, t0 + 1000, RunLine::Green);
            pass(run, t0 + 60000, RunLine::SF);
            pass(run, t0 + 61000, RunLine::SF, 102);
            pass(run, t0 + 62000, RunLine::Finish);
            pass(run, t0 + 63000, RunLine::Finish);
            QVERIFY(RunLap::liveCount() > laps);
            QCOMPARE(RunCompetitor::liveCount(), comps + 2);
        }
        QCOMPARE(RunHit::liveCount(), hits);
        QCOMPARE(RunLap::liveCount(), laps);
        QCOMPARE(RunCompetitor::liveCount(), comps);
        QCOMPARE(VexoRun::liveCount(), runs);
    }
};

// Runs the tests with a core application, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLapBuilding)
#include "tst_lapbuilding.moc"
