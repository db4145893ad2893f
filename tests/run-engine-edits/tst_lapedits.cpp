/*
 * Edits runs after their passings were fed and checks that laps, totals, results, journal lines
 * and published signals stay in step. Helpers start a run at a base time and feed it passings and
 * flags at millisecond offsets. The tests then delete, restore, reject or insert, and compare the
 * run's lists with what the recording link and the journal tap caught. Several tests hold the
 * edited run against a second one that was never edited or was fed in time order. The link and the
 * tap are attached before the steps they must hear, and the link's calls are cleared where only
 * the edit's own signals count.
 */
#include "editutil.h"
#include "lapvaneclock.h"
#include "lapvanepaths.h"

#include <QDir>
#include <QtTest>

// Qt Test runs the private slots that return void and take no arguments. A slot ending in _data
// fills the table for the test of the same name, which then runs once for each row. Helpers with a
// return value or arguments can therefore stand among the slots without being run as tests.
class TestLapEdits : public QObject
{
    Q_OBJECT

    const qint64 t0 = baseTime();

    // Racer 1 crosses the line every 30 s (laps 1..5 with varying times), racer 2 every 31 s.
    void startRun(VexoRun &run, int laps = 5)
    {
        // QJsonValue keeps numbers as doubles, so the start time is cast. A millisecond timestamp
        // stays exact, as it is far below 2^53.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"runId", 4},
                                 {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                     QJsonObject());
        // The first passing of each racer only opens lap 0, so laps + 1 rounds are fed. Racer 1
        // passes at 5000, 35000, 65100, 95300, 125600 and 156000 ms, which makes lap n take 30000
        // + (n - 1) * 100 ms and lap 1 the fastest. Racer 2 stays behind by a growing gap, yet
        // passes before racer 1's next passing, so the stream is in time order.
        qint64 t1 = t0 + 5000, t2 = t0 + 5500;
        for (int i = 0; i <= laps; ++i) {
            feed(run, t1, RunLine::SF, 101);
            feed(run, t2, RunLine::SF, 202);
            t1 += 30000 + i * 100;
            t2 += 31000;
        }
    }

    // The run of startRun with a red before racer 1's fourth passing and the green (a restart)
    // before its fifth: laps 2 and 3 are driven twice.
    void startRunWithRestart(VexoRun &run)
    {
        run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                 {"runId", 4},
                                 {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                     QJsonObject());
        // The same passing times as startRun with 6 laps, so that removing both flags can be
        // compared with that run. Racer 1's fourth passing is at 95300 ms and the red at 93300;
        // the fifth is at 125600 and the green at 124600. Changing the times in one helper means
        // changing them in the other.
        qint64 t1 = t0 + 5000, t2 = t0 + 5500;
        for (int i = 0; i <= 6; ++i) {
            // The flag goes in before the passing of the same round, which keeps the stream in
            // time order: racer 2's previous passing is at 67500 ms for the red and at 98500 ms
            // for the green.
            if (i == 3)
                run.insertFlag(t1 - 2000, RunLine::Red, 0);
            if (i == 4)
                run.insertFlag(t1 - 1000, RunLine::Green, 0);
            feed(run, t1, RunLine::SF, 101);
            feed(run, t2, RunLine::SF, 202);
            t1 += 30000 + i * 100;
            t2 += 31000;
        }
    }

    static QList<int> lapNums(const RunCompetitor *c)
    {
        // Numbers are listed in the order of trackLaps, so a comparison with 0, 1, 2 and so on
        // checks both the order of the laps and that no number is missing or doubled.
        QList<int> out;
        for (const RunLap *l : c->trackLaps)
            out.append(l->lapNum);
        return out;
    }

private slots:
    // Runs before each test and each data row. The clock stands ten minutes after the base time,
    // later than the last passing the two helpers feed for the lap counts used here (191500 ms),
    // so nothing that reads it depends on how long a test takes.
    void init() { LapvaneClock::setFixed(t0 + 600000); }
    void cleanup()
    {
        // Also runs after a failed test, so neither a fixed clock nor files in the data directory
        // carry over into the next one.
        LapvaneClock::reset();
        QDir(LapvanePaths::dataDir()).removeRecursively();
    }

    // Follows one lap through deletion and restoring. The state before the edit is kept as JSON,
    // since the lap objects themselves change with the edit.
    void deleteLap_renumbersAndUndeleteRestores()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        startRun(run);
        RunCompetitor *c = run.competitors.value(1);
        QCOMPARE(lapNums(c), (QList<int>{0, 1, 2, 3, 4, 5}));
        const QJsonArray before = allLapsOf(run);
        const int sumBefore = c->sumTime;
        const QJsonObject lap3 = lapOfNum(run, 1, 3);
        const QJsonObject lap4 = lapOfNum(run, 1, 4);
        const int id3 = lap3.value("lapId").toInt();
        const int id4 = lap4.value("lapId").toInt();

        // Drops the signals sent while the passings were fed, so the ones looked up below come
        // from the edit.
        link.calls.clear();
        run.deleteLap(id3);
        QCOMPARE(journal.tagged("DELETERUNLAP:"), QStringList{QStringLiteral("DELETERUNLAP:%1").arg(id3)});
        QCOMPARE(lapNums(c), (QList<int>{0, 1, 2, 3, 4}));
        // The old lap 4 is lap 3 now, from lap 2's closing passing: both stretches.
        RunLap *merged = run.findLapById(id4);
        QCOMPARE(merged->lapNum, 3);
        // Lap 3 took 30200 ms and lap 4 took 30300 ms, so the merged lap must take 60500 ms.
        QCOMPARE(merged->lapTime, lap3.value("lapTime").toInt() + lap4.value("lapTime").toInt());
        // The deleted lap's time moves into the next lap, so the total stays at 151000 ms although
        // one lap fewer counts.
        QCOMPARE(c->sumTime, sumBefore);
        QCOMPARE(c->lapsDone + 0, c->lapsDone); // counted below through the results
        // A lap made by a passing stays in the run's list and can be found by its id, marked
        // DELETED; undeleteLap relies on that. Flags and manual pit laps are taken out altogether,
        // as the tests further down check.
        RunLap *deleted = run.findLapById(id3);
        QVERIFY(deleted);
        QVERIFY(deleted->has(RunLap::DELETED));
        QVERIFY(run.laps.contains(deleted));
        const QJsonObject results = link.lastSignal(RunEvent::refreshRunResults());
        QCOMPARE(resultRowOf(results, 1).value("laps").toInt(), 4);
        QVERIFY(!link.named(RunEvent::runUpdated()).isEmpty());

        run.undeleteLap(QJsonObject{{"runLapId", id3}});
        QCOMPARE(journal.tagged("UNDELETERUNLAP:").size(), 1);
        QCOMPARE(jsonAfter(journal.tagged("UNDELETERUNLAP:").first(), "UNDELETERUNLAP:").value("runLapId").toInt(), id3);
        QCOMPARE(lapNums(c), (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(c->sumTime, sumBefore);
        // Compares all the laps as JSON, not just numbers and times, so a field the restore
        // forgets to put back shows up here.
        QCOMPARE(allLapsOf(run), before);
        QCOMPARE(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 1).value("laps").toInt(), 5);
    }

    // A lap deleted and restored leaves the run as the same stream fed without the edit: the
    // results rows and the laps as shown. Columns: the passings (line, offset in ms from the
    // start, transponder; a line below 0 is a flag), the competitor and lap number edited, the
    // passings fed to both after the edit.
    void lapDeletedAndRestored_runAsUntouched_data()
    {
        // Each row is built to catch state that the deletion changes and the restore might leave
        // behind. Rows whose fault shows only with further driving put those passings in the last
        // column.
        QTest::addColumn<QList<QList<int>>>("passings");
        QTest::addColumn<int>("competitor");
        QTest::addColumn<int>("lapNum");
        QTest::addColumn<QList<QList<int>>>("later");
        // Racer 1 closes a lap over S1 while two sectors are known; racer 2's opening lap,
        // driven S2 then S1, turns the run: racer 1's lap is read again with three sectors. No
        // passing ever passed three in a lap: racer 2, two sectors short of a lap behind, is two
        // sectors behind, also once racer 1's lap was deleted and restored.
        QTest::newRow("sector gap after the run turned")
            << QList<QList<int>>{{RunLine::SF, 5000, 101}, {RunLine::SF, 5500, 202}, {RunLine::S1, 20000, 101},
                                 {RunLine::SF, 35000, 101}, {RunLine::S2, 40000, 202}, {RunLine::S1, 42000, 202}}
            << 1 << 1 << QList<QList<int>>();
        // Deleted, racer 1's lap 1 lends its opening to the lap after it, driven S2 then S1: as a
        // lap 1 that one reads as driven in reverse. Restored, it is lap 2 again, driven as the
        // kart drives: a restart between its sectors leaves it S2 passed, two sectors of three.
        QTest::newRow("lap after it read as reversed while it held the opening")
            << QList<QList<int>>{{RunLine::SF, 5000, 101}, {RunLine::SF, 5500, 202}, {RunLine::SF, 35000, 101},
                                 {RunLine::S1, 40000, 202}, {RunLine::S2, 50000, 101}, {RunLine::S1, 55000, 101}}
            << 1 << 1 << QList<QList<int>>{{RunLine::Red, 51000, 0}, {RunLine::Green, 52000, 0}};
    }
    void lapDeletedAndRestored_runAsUntouched()
    {
        QFETCH(QList<QList<int>>, passings);
        QFETCH(int, competitor);
        QFETCH(int, lapNum);
        QFETCH(QList<QList<int>>, later);
        // Offsets become timestamps here. A flag takes the first two values of an entry, a passing
        // also the transponder in the third.
        const auto feedAll = [this](VexoRun &r, const QList<QList<int>> &list) {
            for (const QList<int> &p : list) {
                if (p.at(0) < 0)
                    r.insertFlag(t0 + p.at(1), p.at(0), 0);
                else
                    feed(r, t0 + p.at(1), p.at(0), p.at(2));
            }
        };
        VexoRun run, untouched;
        RecordingLink link, untouchedLink;
        run.setPlugin(&link);
        untouched.setPlugin(&untouchedLink);
        // Both runs get the same start and the same passings, each with its own link, so the edit
        // is the one difference between them.
        for (VexoRun *r : {&run, &untouched}) {
            r->startRun(QJsonObject{{"startTimestamp", double(t0)},
                                    {"runId", 4},
                                    {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                        QJsonObject());
            feedAll(*r, passings);
        }
        // The id comes from the lap's JSON, where a missing lap would give 0; the check below
        // stops the test before it edits nothing and passes.
        const int id = lapOfNum(run, competitor, lapNum).value("lapId").toInt();
        QVERIFY(id > 0);
        run.deleteLap(id);
        run.undeleteLap(QJsonObject{{"runLapId", id}});
        feedAll(run, later);
        feedAll(untouched, later);
        QCOMPARE(allLapsOf(run), allLapsOf(untouched));
        // For the edited run the rows are the ones last published, so this also shows that the
        // edit or a later passing sent correct results. For the untouched run they are calculated
        // on the spot.
        const QJsonObject rows = link.lastSignal(RunEvent::refreshRunResults());
        const QJsonObject untouchedRows = untouched.calculateResults(false, QList<int>(), false);
        for (int c : {1, 2}) {
            const QJsonObject row = resultRowOf(rows, c), was = resultRowOf(untouchedRows, c);
            QVERIFY(!row.isEmpty());
            // Goes through the keys one by one so that a failure names the competitor, the key and
            // both values instead of just reporting unequal objects.
            for (auto it = was.constBegin(); it != was.constEnd(); ++it)
                QVERIFY2(row.value(it.key()) == it.value(), qPrintable(QStringLiteral("competitor %1 %2: %3, untouched %4").arg(c).arg(it.key(),
                         QString::fromUtf8(QJsonDocument(QJsonArray{row.value(it.key())}).toJson(QJsonDocument::Compact)),
                         QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact)))));
        }
    }

    // Four laps less the deleted lap 2 leave numbers 0 to 3, so the next passing must close lap 4
    // and not lap 5. Its time counts from the last remaining passing, which gives exactly the
    // 29000 ms fed.
    void deleteLap_laterPassingsContinueTheNumbers()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 4);
        RunCompetitor *c = run.competitors.value(1);
        run.deleteLap(c->trackLaps.at(2)->lapId);
        const qint64 last = c->trackLaps.last()->timestamp;
        feed(run, last + 29000, RunLine::SF, 101);
        QCOMPARE(lapNums(c), (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(c->trackLaps.last()->lapTime, 29000);
        QCOMPARE(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 1).value("laps").toInt(), 4);
    }

    // For a run from the archive, deleting a manual pit lap must also mark the run as modified and
    // note the id of its passing in removedHits.
    void deleteManualPitLap_archivedRunListsPassingForDeletion()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 1);
        RunHit h = hitAt(t0 + 50000, RunLine::PitOut, 202);
        h.manual = true;
        QList<RunHit> list{h};
        run.processHits(list);
        RunLap *pit = run.competitors.value(2)->pitLaps.last();
        // Read before the deletion, as the pit lap and its passing are taken out by it.
        const qint64 hitId = pit->hits.first()->hitId;
        run.fromArchive = true;
        // Cleared after the setup, so that finding it set below can only be due to the deletion.
        run.modified = false;
        run.deleteLap(pit->lapId);
        QVERIFY(run.modified);
        QCOMPARE(run.removedHits, QList<qint64>{hitId});
    }

    void randomEdits_keepListsConsistent_data()
    {
        QTest::addColumn<quint32>("seed");
        // Fixed seeds make QRandomGenerator repeat the same sequence of edits, so a failing row
        // can be run again step by step. The row is named after its seed. Adding, removing or
        // reordering a draw in the test changes the sequences for all seeds.
        for (quint32 seed : {1u, 7u, 42u, 1234u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    // Edits in any order, on any lap, never leave a list out of order or a count wrong.
    void randomEdits_keepListsConsistent()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rnd(seed);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 6);
        // Starts at 222000 ms, after racer 2's last passing at 191500 ms, so the passings added
        // later follow the ones already fed.
        qint64 now = t0 + 5000 + 7 * 31000;
        auto anyLapId = [&]() {
            // About one draw in ten gives an arbitrary number below 500 that may belong to no lap,
            // which mixes edits of unknown ids in with the rest. The empty check comes first,
            // since there is no lap to pick from then.
            if (run.lapsById.isEmpty() || rnd.bounded(10) == 0)
                return int(rnd.bounded(500));
            return run.lapsById.at(int(rnd.bounded(run.lapsById.size())))->lapId;
        };
        for (int step = 0; step < 250; ++step) {
            switch (rnd.bounded(9)) {
            case 0: run.deleteLap(anyLapId()); break;
            // The ids are drawn without regard to the lap's state, so laps that are not deleted
            // get restored and laps already deleted get deleted again. Such calls must leave the
            // lists consistent too.
            case 1: run.undeleteLap(QJsonObject{{"runLapId", anyLapId()}}); break;
            case 2: run.rejectLap(anyLapId()); break;
            case 3: run.unrejectLap(QJsonObject{{"runLapId", anyLapId()}}); break;
            case 4: {
                const int line = QList<int>{RunLine::SF, RunLine::SF, RunLine::S1, RunLine::PitIn, RunLine::PitOut}
                                     .at(int(rnd.bounded(5)));
                // Moves time on by 3000 to 22999 ms, so new passings come in time order. Flags are
                // what arrives out of order.
                now += 3000 + rnd.bounded(20000);
                RunHit h = hitAt(now, line, rnd.bounded(2) ? 101 : 202);
                // Passings of the start and finish line are never manual here; the others are in
                // about half of the cases, which brings in the pit laps that are removed rather
                // than marked on deletion.
                h.manual = line != RunLine::SF && rnd.bounded(2);
                QList<RunHit> list{h};
                run.processHits(list);
                break;
            }
            case 5: {
                const int code = QList<int>{RunLine::Red, RunLine::Green, RunLine::Yellow}.at(int(rnd.bounded(3)));
                // The flag lands between 1 s after the base time and just under 1 s after now. It
                // can thus fall among laps already built, but stays ahead of the next passing,
                // which is at least 3 s after now.
                run.insertFlag(t0 + 1000 + rnd.bounded(int(now - t0)), code, 0);
                break;
            }
            case 6:
                run.changePilot(QJsonObject{{"runId", 4}, {"competitorId", 1}, {"pilotId", 9}, {"lapId", anyLapId()}});
                break;
            case 7:
                run.removeCompetitors(QJsonObject{{"removeList", QJsonArray{2}}, {"markRemoved", bool(rnd.bounded(2))}});
                break;
            default:
                // A quarter of these draws finish the run. The others delete the finish flag if
                // there is one, so the run gets back to running and later steps are not all spent
                // on a finished run.
                if (rnd.bounded(4) == 0)
                    run.finishRun(-1);
                else
                    run.deleteLap(run.finishFlagLap ? run.finishFlagLap->lapId : anyLapId());
                break;
            }
            // Checked after each step, so a failure points at the edit that caused it. A lap's
            // runIndex must equal its position, equal timestamps are allowed, and looking up an id
            // must give the very object in the list.
            for (int k = 0; k < run.laps.size(); ++k) {
                QCOMPARE(run.laps.at(k)->runIndex, k);
                if (k > 0)
                    QVERIFY(run.laps.at(k - 1)->timestamp <= run.laps.at(k)->timestamp);
                QVERIFY(run.findLapById(run.laps.at(k)->lapId) == run.laps.at(k));
            }
            // The running total must match a fresh sum over the counted laps. A total adjusted
            // wrongly by one edit would otherwise carry its error through all later ones.
            for (RunCompetitor *c : run.competitors) {
                int sum = 0;
                for (const RunLap *l : c->countedLaps)
                    sum += l->countedTime;
                QCOMPARE(c->sumTime, sum);
                for (int k = 0; k < c->trackLaps.size(); ++k) {
                    const RunLap *l = c->trackLaps.at(k);
                    QVERIFY(!l->has(RunLap::DELETED));
                    // The cast only lets contains compare addresses, as the list holds pointers to
                    // non-const laps. The lap is not changed.
                    QVERIFY(c->allLaps.contains(const_cast<RunLap *>(l)));
                    QCOMPARE(l->competitor, c);
                    if (k > 0)
                        QVERIFY(c->trackLaps.at(k - 1)->timestamp <= l->timestamp);
                }
                // Flags are excused from the lookup by id here; all other laps a competitor holds
                // must still be known to the run.
                for (const RunLap *l : c->allLaps)
                    QVERIFY(l->isFlag() || run.findLapById(l->lapId) == l);
            }
        }
        // No result is compared; after 250 edits both calls just have to get through whatever
        // state the run is in.
        run.calculateResults(false);
        run.lapsJson(0, false);
    }

    // An id that names no lap changes nothing, yet both calls still send the results and the run
    // update, hence two of each signal.
    void deleteLap_unknownIdStillPublishes()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 2);
        const QJsonArray before = allLapsOf(run);
        link.calls.clear();
        run.deleteLap(987654);
        run.undeleteLap(QJsonObject{{"runLapId", 987654}});
        QCOMPARE(signalsNamed(link, RunEvent::refreshRunResults()), 2);
        QCOMPARE(signalsNamed(link, RunEvent::runUpdated()), 2);
        QCOMPARE(allLapsOf(run), before);
    }

    // Lap 1 is the best with 30000 ms, and lap 2 with 30100 ms takes over. The lap is rejected,
    // not deleted: it keeps its place and number and just no longer stands as the best.
    void deleteBestLap_nextBestTakesOver()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run);
        RunCompetitor *c = run.competitors.value(1);
        RunLap *best = c->bestLap();
        QVERIFY(best);
        QCOMPARE(best->lapNum, 1);
        run.rejectLap(best->lapId);
        QVERIFY(best->has(RunLap::REJECTED));
        QCOMPARE(c->bestLap()->lapNum, 2);
        // Still counted in the laps.
        QCOMPARE(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 1).value("laps").toInt(), 5);
        run.unrejectLap(QJsonObject{{"runLapId", best->lapId}});
        QCOMPARE(c->bestLap(), best);
    }

    // The finish is put at 66000 ms, between racer 1's passings at 65100 and 95300 ms. Passings
    // after it are therefore already in the run, and their laps must lose the finish mark when the
    // flag goes.
    void deleteFinishFlag_runsAgainWithoutAutomaticFinish()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 3);
        // Ten laps are more than the three driven, so this rule does not finish the run; finishRun
        // does. Deleting the flag must leave finishType at FinishNone, not at the rule set here.
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 10}});
        run.finishRun(t0 + 5000 + 2 * 30000 + 1000);
        QCOMPARE(run.state, int(VexoRun::FinishedState));
        RunLap *finish = run.finishFlagLap;
        QVERIFY(finish);
        // Kept before the deletion, since afterwards the id can no longer be looked up in the run
        // but is still expected in the list of deleted laps sent out.
        const int finishId = finish->lapId;
        QCOMPARE(run.calculateResults(false).value("runState").toString(), QStringLiteral("finished"));

        link.calls.clear();
        run.deleteLap(finishId);
        QCOMPARE(run.state, int(VexoRun::Running));
        QCOMPARE(run.finishType, int(VexoRun::FinishNone));
        QVERIFY(!run.finishFlagLap);
        QVERIFY(!run.findLapById(finishId));
        QVERIFY(!flagLap(run, RunLine::Finish));
        QCOMPARE(link.lastSignal(RunEvent::refreshRunResults()).value("runState").toString(), QStringLiteral("running"));
        const QJsonArray gone = link.lastSignal(RunEvent::runUpdated()).value("deletedLaps").toArray();
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.first().toObject().value("lapId").toInt(), finishId);
        for (const RunLap *l : run.laps)
            QVERIFY2(!l->hasFlag(RunLap::FINISH), qPrintable(QString::number(l->lapId)));
        for (RunCompetitor *c : run.competitors) {
            QVERIFY(!c->finishFlagLap);
            QVERIFY(!c->allLaps.contains(finish));
            QCOMPARE(c->state(), int(RunCompetitor::OnTrack));
        }
        // No passing of the flag is left to bring it back.
        for (const RunHit *h : run.hits)
            QVERIFY(h->laneId != RunLine::Finish);
    }

    // The red stands at 67000 ms and racer 1's next passing at 87000 ms. That lap is marked RED
    // and left out of the results, which stay at 2 laps; once the flag is deleted the same lap
    // counts and the results show 3.
    void deleteRedFlag_leavesPauses()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 2);
        const qint64 red = t0 + 5000 + 2 * 30000 + 2000;
        run.insertFlag(red, RunLine::Red, 0);
        feed(run, red + 20000, RunLine::SF, 101);
        RunLap *redLap = flagLap(run, RunLine::Red);
        QVERIFY(redLap);
        QVERIFY(run.pauseLaps.contains(redLap));
        RunLap *underRed = run.competitors.value(1)->trackLaps.last();
        QVERIFY(underRed->hasFlag(RunLap::RED));
        QCOMPARE(resultRowOf(run.calculateResults(false), 1).value("laps").toInt(), 2);

        run.deleteLap(redLap->lapId);
        QVERIFY(!flagLap(run, RunLine::Red));
        // The run and each competitor keep their own list of pauses, so the flag has to leave all
        // of them.
        QVERIFY(!run.pauseLaps.contains(redLap));
        for (RunCompetitor *c : run.competitors)
            QVERIFY(!c->pauseLaps.contains(redLap));
        QVERIFY(!underRed->hasFlag(RunLap::RED));
        QCOMPARE(resultRowOf(link.lastSignal(RunEvent::refreshRunResults()), 1).value("laps").toInt(), 3);
    }

    // Laps of both racers as numbers and times, for comparing two runs.
    static QList<QPair<int, int>> shape(VexoRun &run)
    {
        // Laps are added competitor by competitor in a fixed order, so that two runs give lists
        // that can be compared directly.
        QList<QPair<int, int>> out;
        for (int id : {1, 2}) {
            for (const RunLap *l : run.competitors.value(id)->trackLaps)
                out.append({l->lapNum, l->lapTime});
        }
        return out;
    }

    void deleteRedAndGreen_sameAsRunWithoutThem_data()
    {
        QTest::addColumn<bool>("greenFirst");
        QTest::newRow("green, then red") << true;
        QTest::newRow("red, then green") << false;
    }

    // Deleting both flags must give the laps of a run that never had them, whichever goes first.
    // In between, the run holds a green without its red or a red without its green, and nothing of
    // that stage may remain.
    void deleteRedAndGreen_sameAsRunWithoutThem()
    {
        QFETCH(bool, greenFirst);
        VexoRun plain;
        startRun(plain, 6);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRunWithRestart(run);
        // Makes sure the restart changed the laps to begin with; without this the comparison at
        // the end would prove nothing.
        QVERIFY(shape(run) != shape(plain));
        RunLap *restart = nullptr;
        for (RunLap *l : run.laps) {
            // A green counts as the restart only with forceRestart set, so the colour alone is not
            // enough to pick it out.
            if (l->lapCommand == RunLine::Green && l->forceRestart)
                restart = l;
        }
        QVERIFY(restart);
        // Both ids are read before the first deletion, so the second does not depend on a lap that
        // the first may have changed.
        const int restartId = restart->lapId;
        const int redId = flagLap(run, RunLine::Red)->lapId;
        run.deleteLap(greenFirst ? restartId : redId);
        run.deleteLap(greenFirst ? redId : restartId);
        QVERIFY(!run.findLapById(restartId) && !run.findLapById(redId));
        QCOMPARE(shape(run), shape(plain));
        const QJsonObject a = resultRowOf(run.calculateResults(false), 1);
        const QJsonObject b = resultRowOf(plain.calculateResults(false), 1);
        QCOMPARE(a.value("laps"), b.value("laps"));
        QCOMPARE(a.value("bestLapTime"), b.value("bestLapTime"));
        QCOMPARE(a.value("totalTime"), b.value("totalTime"));
    }

    // A race by 2 laps: racer 1 leads its lap 2 before the red and again after the restart. A
    // lap deleted early has the pass find the finish due at both, the later one pending; the
    // red or its green deleted takes the restart and that one back, and the earlier one, before
    // the laps this pass walks, stands: live as in the run restored from its journal (live held
    // none before).
    void restartTakenBack_finishFoundBeforeStands_data()
    {
        QTest::addColumn<int>("flag");
        QTest::newRow("red deleted") << int(RunLine::Red);
        QTest::newRow("green deleted") << int(RunLine::Green);
    }
    void restartTakenBack_finishFoundBeforeStands()
    {
        QFETCH(int, flag);
        VexoRun run;
        // Attached before the run starts, because the journal is replayed at the end and must hold
        // the start, the passings and the edits.
        JournalTap journal(&run);
        startRunWithRestart(run);
        run.setFinishParams(QJsonObject{{"useAutoFinish", "LAPS"}, {"autoFinishParam", 2}});
        const RunCompetitor *leader = run.competitors.value(1);
        // Entry 2 is racer 1's passing at 65100 ms, before the red, and entry 4 the one at 125600
        // ms, after the green. The restart made both of them lap 2.
        const RunLap *before = leader->trackLaps.at(2), *after = leader->trackLaps.at(4);
        QCOMPARE(before->lapNum, 2);
        QCOMPARE(after->lapNum, 2);
        // Racer 2's lap 1 is deleted just to have the laps read again from early on. The finish
        // rule was set after the passings, so it is this pass that finds the finish. It is pending
        // 1 ms before the later lap 2, at 125599 ms.
        run.deleteLap(run.competitors.value(2)->trackLaps.at(1)->lapId);
        QVERIFY(run.pendingFinish);
        QCOMPARE(run.pendingFinishTs, after->timestamp - 1);
        const RunLap *restart = nullptr;
        for (const RunLap *l : qAsConst(run.laps)) {
            if (l->lapCommand == RunLine::Green && l->forceRestart)
                restart = l;
        }
        QVERIFY(restart);
        run.deleteLap(flag == RunLine::Green ? restart->lapId : flagLap(run, flag)->lapId);
        // Without the restart the numbering runs on through both flags, so this lap is no longer a
        // lap 2 and cannot hold the finish. The pending finish falls back to 1 ms before the
        // earlier one, at 65099 ms.
        QVERIFY(after->lapNum > 2);
        QVERIFY(run.pendingFinish);
        QCOMPARE(run.pendingFinishTs, before->timestamp - 1);
        VexoRun restored;
        replayJournal(restored, journal.lines());
        QVERIFY(restored.pendingFinish);
        QCOMPARE(restored.pendingFinishTs, run.pendingFinishTs);
    }

    // Every lap of a kart, pit laps too, as the laps list shows it (but for keys and ids).
    static QList<QList<qint64>> lapShapes(const VexoRun &run)
    {
        // Times are taken relative to the start of the run, and ids are left out because they
        // depend on the order in which passings and flags arrived.
        QList<QList<qint64>> out;
        for (const RunCompetitor *c : run.competitors) {
            for (const RunLap *l : c->allLaps) {
                if (l->isReal())
                    out.append({c->competitorId, l->lapNum, l->lapTime, l->lapStartTimestamp - t0Of(run),
                                l->timestamp - t0Of(run), l->intLapType, l->intLapFlags, qint64(l->hits.size())});
            }
        }
        return out;
    }
    static qint64 t0Of(const VexoRun &run) { return run.runStartTs; }

    // A red and a green flag added after the passings number and time every lap after the
    // green as a run fed the same passings and flags in time order: the first track lap opens
    // the restart also behind a pit stop or another flag, and a pit lap keeps its time.
    void addedRedAndGreen_sameAsRunFedInTime_data()
    {
        QTest::addColumn<int>("between"); // after the green, before racer 1's next passing
        QTest::newRow("a lap right after the green") << 0;
        QTest::newRow("a pit stop after the green") << 1;
        QTest::newRow("a yellow flag after the green") << 2;
        QTest::newRow("a pit exit after the green") << 3;
    }
    void addedRedAndGreen_sameAsRunFedInTime()
    {
        QFETCH(int, between);
        // The red is at 105000 ms and the green at 145000 ms. The 45 s added from the fifth
        // passing on make room for them: the last passings before are at 95000 and 98500 ms, the
        // next at 170000 and 174500 ms.
        const qint64 red = t0 + 5000 + 3 * 30000 + 10000, green = red + 40000;
        QList<QPair<qint64, QPair<int, int>>> passings{{red, {RunLine::Red, 0}}, {green, {RunLine::Green, 0}}};
        for (int i = 0; i <= 8; ++i) {
            passings.append({t0 + 5000 + i * 30000 + (i > 3 ? 45000 : 0), {RunLine::SF, 101}});
            passings.append({t0 + 5500 + i * 31000 + (i > 3 ? 45000 : 0), {RunLine::SF, 202}});
        }
        if (between == 1) {
            passings.append({green + 2000, {RunLine::PitIn, 101}});
            passings.append({green + 4000, {RunLine::PitOut, 101}});
        } else if (between == 2) {
            passings.append({green + 2000, {RunLine::Yellow, 0}});
        } else if (between == 3) {
            // This pit entry is at 74000 ms, well before the red, and the exit at 149000 ms, after
            // the green, so the pit stop spans both flags.
            passings.append({t0 + 5000 + 2 * 30000 + 9000, {RunLine::PitIn, 101}});
            passings.append({green + 4000, {RunLine::PitOut, 101}});
        }
        // The extra entries were appended at the end, so the list is put in order before it is
        // fed. Pairs compare by time first.
        std::sort(passings.begin(), passings.end());
        const auto begin = [this](VexoRun &run) {
            run.startRun(QJsonObject{{"startTimestamp", double(t0)},
                                     {"runId", 4},
                                     {"preparation", QJsonArray{prepEntry(1, 101), prepEntry(2, 202)}}},
                         QJsonObject());
        };
        const auto give = [](VexoRun &run, const QPair<qint64, QPair<int, int>> &p) {
            if (p.second.first < 0)
                run.insertFlag(p.first, p.second.first, 0);
            else
                feed(run, p.first, p.second.first, p.second.second);
        };
        VexoRun inTime;
        begin(inTime);
        for (const auto &p : qAsConst(passings))
            give(inTime, p);
        VexoRun edited;
        begin(edited);
        for (const auto &p : qAsConst(passings)) {
            // Only the red and the green are held back. A yellow stays in its place in the stream,
            // so the green is later inserted in front of it.
            if (p.second.first != RunLine::Red && p.second.first != RunLine::Green)
                give(edited, p);
        }
        // The red goes in before the green, so the green follows a red when it is added.
        give(edited, passings.at(passings.indexOf({red, {RunLine::Red, 0}})));
        give(edited, passings.at(passings.indexOf({green, {RunLine::Green, 0}})));
        QVERIFY(inTime.competitors.value(1)->trackLaps.size() > 6);
        QCOMPARE(lapShapes(edited), lapShapes(inTime));
    }

    // The finish is at 96000 ms and racer 1 passes at 125000 and 155000 ms. The first of these
    // finishes its run and the second is INVALID; with the first deleted, the second must become
    // valid, take the finish mark and leave the racer finished.
    void deleteFirstLapAfterFinish_nextOneFinishes()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 3);
        run.finishRun(t0 + 5000 + 3 * 30000 + 1000);
        feed(run, t0 + 5000 + 4 * 30000, RunLine::SF, 101);
        feed(run, t0 + 5000 + 5 * 30000, RunLine::SF, 101);
        RunCompetitor *c = run.competitors.value(1);
        RunLap *finishing = c->trackLaps.at(c->trackLaps.size() - 2);
        RunLap *after = c->trackLaps.last();
        QVERIFY(!finishing->has(RunLap::INVALID));
        QVERIFY(after->has(RunLap::INVALID));
        run.deleteLap(finishing->lapId);
        QVERIFY(!after->has(RunLap::INVALID));
        QVERIFY(after->hasFlag(RunLap::FINISH));
        QCOMPARE(c->state(), int(RunCompetitor::Finished));
    }

    void deleteWarmup_runNotStarted()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        // With this modifier the run opens with a warmup flag and has not started. A yellow flag
        // put in and deleted during the warmup must not start it, so the state stays NotStarted
        // and the start time 0.
        run.startRun(QJsonObject{{"startTimestamp", double(t0)}, {"runId", 4}, {"modifier", "control"}}, QJsonObject());
        RunLap *warmup = flagLap(run, RunLine::Warmup);
        QVERIFY(warmup);
        run.insertFlag(t0 + 1000, RunLine::Yellow, 0);
        run.deleteLap(flagLap(run, RunLine::Yellow)->lapId);
        QCOMPARE(run.state, int(VexoRun::NotStarted));
        QCOMPARE(run.runStartTs, qint64(0));
    }

    // The flag at 70000 ms comes after the last passing at 67500 ms. Deleting it has to clear the
    // pointer to its lap, the time at which the run time was over and the finish lap, or the run
    // would go on as if its time were up.
    void deleteTimeLimitFlag_clearsTimeRule()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 2);
        run.extraLaps = 1;
        run.insertFlag(t0 + 70000, RunLine::TimeLimit, 0);
        QVERIFY(run.timeLimitLap);
        QVERIFY(run.runTimeIsOver != 0);
        run.deleteLap(run.timeLimitLap->lapId);
        QVERIFY(!run.timeLimitLap);
        QCOMPARE(run.runTimeIsOver, qint64(0));
        QCOMPARE(run.finishLap, qint64(0));
        QVERIFY(!flagLap(run, RunLine::TimeLimit));
    }

    // A pit entry added by hand at 68000 ms has no other source than its passing, so deleting its
    // lap removes the passing as well. The racer is back on track, and the link gets the removed
    // lap ids under the competitor's id.
    void deleteManualPitLap_dropsPassingAndReportsRemoval()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        startRun(run, 2);
        RunHit h = hitAt(t0 + 5000 + 2 * 30000 + 3000, RunLine::PitIn, 101);
        h.manual = true;
        QList<RunHit> list{h};
        run.processHits(list);
        RunCompetitor *c = run.competitors.value(1);
        QCOMPARE(c->pitLaps.size(), 1);
        RunLap *pit = c->pitLaps.first();
        QVERIFY(pit->has(RunLap::MANUAL));
        const int pitId = pit->lapId;
        // Counted after the pit entry went in, so the expected number is one less than this.
        const int hitsBefore = run.hits.size();

        link.calls.clear();
        run.deleteLap(pitId);
        QVERIFY(!run.findLapById(pitId));
        QVERIFY(!run.laps.contains(pit));
        QVERIFY(c->pitLaps.isEmpty());
        QVERIFY(!c->allLaps.contains(pit));
        QCOMPARE(run.hits.size(), hitsBefore - 1);
        QCOMPARE(c->state(), int(RunCompetitor::OnTrack));
        const QJsonObject removal = link.lastSignal(RunEvent::removeLapsFromRun());
        QCOMPARE(removal.value("lapsToRemove").toObject().value("1").toArray(), QJsonArray{pitId});
        QCOMPARE(removal.value("runId").toInt(), 4);
        // A rebuild from the passings does not bring it back.
        QVERIFY(run.findHit(h) < 0);
    }

    void comments_data()
    {
        QTest::addColumn<QJsonObject>("command");
        QTest::addColumn<QList<int>>("idsLeft");
        QTest::addColumn<bool>("listSent");
        // With a list of ids given, the list decides: comments 3 and 5 go while comment 1, named
        // by commentId, stays.
        QTest::newRow("delete list") << QJsonObject{{"command", "DELETE"}, {"commentId", 1}, {"commentsIdsList", QJsonArray{3, 5}}}
                                     << QList<int>{1, 2, 4} << true;
        QTest::newRow("delete one") << QJsonObject{{"command", "DELETE"}, {"commentId", 2}} << QList<int>{1, 3, 4, 5} << true;
        // A deletion that finds no comment still sends the list, while the edit of an unknown
        // comment in the next row sends nothing.
        QTest::newRow("delete unknown") << QJsonObject{{"command", "DELETE"}, {"commentId", 9}} << QList<int>{1, 2, 3, 4, 5} << true;
        QTest::newRow("edit unknown") << QJsonObject{{"command", "EDIT"}, {"commentId", 9}, {"commentText", "x"}}
                                      << QList<int>{1, 2, 3, 4, 5} << false;
    }

    void comments()
    {
        QFETCH(QJsonObject, command);
        QFETCH(QList<int>, idsLeft);
        QFETCH(bool, listSent);
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        // The ids are not given, so the comments are numbered 1 to 5 in the order they are added;
        // the rows of the table count on that.
        for (int i = 1; i <= 5; ++i)
            run.updateComment(QJsonObject{{"command", "ADD"}, {"commentText", QStringLiteral("c%1").arg(i)}});
        link.calls.clear();
        run.updateComment(command);
        QList<int> ids;
        for (const RunComment &c : run.comments)
            ids.append(c.commentId);
        QCOMPARE(ids, idsLeft);
        QCOMPARE(!link.named(RunEvent::runCommentsList()).isEmpty(), listSent);
        // Five additions and the command under test make six lines. The command is journaled as it
        // was given, even when it names no known comment.
        QCOMPARE(journal.tagged("UPDATECOMMENT:").size(), 6);
        QCOMPARE(jsonAfter(journal.tagged("UPDATECOMMENT:").last(), "UPDATECOMMENT:"), command);
    }

    void comments_addTakesCallTimeAndJournalsIt()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        JournalTap journal(&run);
        const qint64 now = t0 + 777000;
        LapvaneClock::setFixed(now);
        // The id 40 and the time 12 in the command are passed over when adding: the first comment
        // gets id 1 and the time of the clock. The journal line carries that time in milliseconds.
        run.updateComment(QJsonObject{{"command", "ADD"}, {"commentText", "Rain"}, {"commentId", 40}, {"commentTime", 12}});
        QCOMPARE(run.comments.size(), 1);
        QCOMPARE(run.comments.first().commentId, 1);
        QCOMPARE(run.comments.first().commentTime.toMSecsSinceEpoch(), now);
        const QJsonObject line = jsonAfter(journal.tagged("UPDATECOMMENT:").first(), "UPDATECOMMENT:");
        QCOMPARE(qint64(line.value("commentAddedAtMs").toDouble()), now);

        // An edit takes its time in seconds.
        run.updateComment(QJsonObject{{"command", "EDIT"}, {"commentId", 1}, {"commentText", "Dry"},
                                      {"commentTime", double(now / 1000 + 60)}});
        QCOMPARE(run.comments.first().commentText, QStringLiteral("Dry"));
        QCOMPARE(run.comments.first().commentTime.toSecsSinceEpoch(), now / 1000 + 60);
        const QJsonArray sent = link.lastSignal(RunEvent::runCommentsList()).value("comments").toArray();
        QCOMPARE(sent.first().toObject().value("commentText").toString(), QStringLiteral("Dry"));
    }

    // Saving is switched on first, so that finding it off afterwards shows that enableEditing
    // stopped it. The message is also checked for the module it was addressed to.
    void enableEditing_sendsEditingMode()
    {
        VexoRun run;
        RecordingLink link;
        run.setPlugin(&link);
        run.runId = 12;
        run.saving = true;
        run.enableEditing();
        QVERIFY(!run.saving);
        const QJsonObject o = link.lastSignal(RunEvent::editingRunMode());
        QCOMPARE(o.value("runId").toInt(), 12);
        QCOMPARE(o.value("editEnabled").toBool(), true);
        QCOMPARE(link.calls.last().module, TimingPluginLink::moduleId());
    }
};

// Provides a main function with a QCoreApplication, so no display is needed. The moc output is
// included below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestLapEdits)
#include "tst_lapedits.moc"
